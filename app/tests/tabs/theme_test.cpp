/*
 * Pins the functions that turn text into colours, and the theme object with its colour tables.
 * Themes talk to a fake core whose shared state keeps the stored options and logs the calls, so a
 * test sets an option, builds a theme, awaits the change and then reads the log. Whether a theme
 * belongs to the main window decides if a choice is stored and passed on or stays local. The
 * closing tests compare exact colour values, style sheet text and blends between the light and
 * dark tables.
 */
#include "async_test_helper.h"
#include "fake_core.h"

#include "common/material_colors.h"
#include "common/text_colors.h"
#include "models/my_theme.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

// The running value is multiplied by 31 before each unit is added, so the order of letters
// matters. Alpha is put on top and leaves the hash alone: "a" ends in 0x61 with either alpha.
TEST(TextColours, Str2colorHashesUtf16UnitsAndClearsBitFifteen)
{
    struct Row {
        const char* name;
        QString text;
        int alpha;
        QRgb expected;
    };
    // "ab": 97 * 31 + 98 = 0xC21; "~~~": 126 * 961 + 126 * 31 + 126 = 0x1E8BE, whose bit 15 is masked off.
    const Row rows[] = {
        {"empty", QString(), 255, 0xFF000000},
        {"one-letter", QStringLiteral("a"), 255, 0xFF000061},
        {"two-letters", QStringLiteral("ab"), 255, 0xFF000C21},
        {"bit-15-cleared", QStringLiteral("~~~"), 255, 0xFF0168BE},
        {"alpha", QStringLiteral("a"), 0x80, 0x80000061},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(str2color(row.text, row.alpha).rgba(), row.expected);
    }
    // 64-bit wrapping: a long text still gives a colour inside the mask.
    EXPECT_EQ(str2color(QString(200, QLatin1Char('z'))).rgba() & 0x8000u, 0u);
}

// Names are matched without regard to case and win over the avoid list. Other text goes by the sum
// of its units: 97 + 98 = 195, and 195 modulo 12 is 3, which is orange in the palette order listed
// below. If that is avoided, the first free palette entry is taken.
TEST(TextColours, Str2color2NamesPicksAndAvoids)
{
    struct Row {
        const char* name;
        QString text;
        QList<QRgb> avoid;
        QRgb expected;
    };
    const Row rows[] = {
        {"named-even-when-avoided", QStringLiteral("Red"), {material::kRed}, material::kRed},
        {"yellow", QStringLiteral("yellow"), {}, material::kYellow},
        {"pink-is-shade-200", QStringLiteral("PINK"), {}, material::kPink200},
        {"sum-picks-orange", QStringLiteral("ab"), {}, material::kOrange},
        {"avoided-pick-takes-first-free", QStringLiteral("ab"), {material::kOrange}, material::kRed},
        {"first-free-in-palette-order",
         QStringLiteral("ab"),
         {material::kOrange, material::kRed, material::kGreen},
         material::kBlue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(str2color2(row.text, row.avoid).rgba(), row.expected);
    }
    // With all twelve avoided nothing is free and the first pick stands. Yellow is not in the list
    // because it can be had by name but is no palette entry; otherwise it would be the free one
    // here.
    const QList<QRgb> all{material::kRed,    material::kGreen,   material::kBlue,   material::kOrange,
                          material::kPurple, material::kGrey,    material::kCyan,   material::kLime,
                          material::kTeal,   material::kPink200, material::kIndigo, material::kBrown};
    EXPECT_EQ(str2color2(QStringLiteral("ab"), all).rgba(), material::kOrange);
}

class ThemeTest : public testing::Test {
protected:
    // Shared with the core, so options written here after construction are seen by the core and
    // calls made through it can be read back.
    std::shared_ptr<FakeCoreState> state = std::make_shared<FakeCoreState>();
    FakeCore core{state};
    bool systemDark = false;
};

// Matching is exact and case-sensitive: "Dark" counts as no choice, just like an empty value, and
// falls back to system. The current mode then resolves that preference to light or dark by asking
// the system callback.
TEST_F(ThemeTest, PreferenceReadsOnlyTheExactShortNames)
{
    struct Row {
        const char* stored;
        ThemeMode preference;
        ThemeMode current; // with a light system
    };
    for (const Row& row :
         {Row{"light", ThemeMode::light, ThemeMode::light}, Row{"dark", ThemeMode::dark, ThemeMode::dark},
          Row{"Dark", ThemeMode::system, ThemeMode::light}, Row{"", ThemeMode::system, ThemeMode::light},
          Row{"system", ThemeMode::system, ThemeMode::light}}) {
        SCOPED_TRACE(row.stored);
        state->localOptions["theme"] = row.stored;
        MyTheme theme(core, true, [this] { return systemDark; });
        EXPECT_EQ(theme.getThemeModePreference(), row.preference);
        EXPECT_EQ(theme.currentThemeMode(), row.current);
    }
    state->localOptions["theme"] = "";
    systemDark = true;
    MyTheme theme(core, true, [this] { return systemDark; });
    EXPECT_EQ(theme.currentThemeMode(), ThemeMode::dark);
    EXPECT_TRUE(theme.isDark());
}

// Storing comes before telling the core. For the system mode the two words differ: an empty string
// is stored while the core is told "system", except on a custom client, which stores "system" as
// well.
TEST_F(ThemeTest, MainWindowStoresAndPassesOnTheChoice)
{
    struct Row {
        ThemeMode mode;
        bool customClient;
        QString stored;
        QString told;
    };
    for (const Row& row :
         {Row{ThemeMode::dark, false, "dark", "dark"}, Row{ThemeMode::light, false, "light", "light"},
          Row{ThemeMode::system, false, "", "system"}, Row{ThemeMode::system, true, "system", "system"}}) {
        SCOPED_TRACE(row.told.toStdString() + (row.customClient ? " custom" : ""));
        // A fresh state for each row, because the call log is compared as a whole and would
        // otherwise still hold the previous row's calls.
        state = std::make_shared<FakeCoreState>();
        state->customClient = row.customClient;
        // Starting from light shows that choosing the value already stored still writes it, tells
        // the core and signals one change.
        state->localOptions["theme"] = "light";
        FakeCore rowCore(state);
        MyTheme theme(rowCore, true, [] { return false; });
        int changes = 0;
        QObject::connect(&theme, &MyTheme::changed, [&] { ++changes; });
        await(theme.changeDarkMode(row.mode));
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(theme.themeMode(), row.mode);
        EXPECT_EQ(state->calls,
                  (QStringList{"setLocalOption theme=" + row.stored, "changeTheme " + row.told}));
    }
}

TEST_F(ThemeTest, OtherWindowsOnlySwitchAndFollowTheSystemWhileAskedTo)
{
    state->localOptions["theme"] = "";
    // Built as a non-main window: the choice switches this theme alone, and the stored option
    // stays empty, so the main theme below still follows the system.
    MyTheme theme(core, false, [this] { return systemDark; });
    await(theme.changeDarkMode(ThemeMode::dark));
    EXPECT_TRUE(theme.isDark());
    EXPECT_TRUE(state->calls.isEmpty());

    // The preference follows the system: a brightness change switches, and the main window tells the core.
    MyTheme main(core, true, [this] { return systemDark; });
    await(main.onSystemBrightnessChanged(true));
    EXPECT_EQ(main.themeMode(), ThemeMode::dark);
    EXPECT_EQ(state->themeChanges, QStringList{"dark"});
    // The preference is read again when the brightness changes. With a fixed choice stored, the
    // event is ignored altogether: the mode stays dark and is not moved to the stored light
    // either.
    state->localOptions["theme"] = "light";
    await(main.onSystemBrightnessChanged(false));
    EXPECT_EQ(main.themeMode(), ThemeMode::dark);
    EXPECT_EQ(state->themeChanges, QStringList{"dark"});
}

TEST_F(ThemeTest, TablesBecomeAPaletteAndStyleSheetPerTheme)
{
    const ThemeData& light = MyTheme::lightTheme();
    const ThemeData& dark = MyTheme::darkTheme();
    // Both calls must give the same object, so a reference to a table can be kept and compared by
    // address.
    EXPECT_EQ(&light, &MyTheme::lightTheme());
    EXPECT_EQ(light.palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dark.palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
    EXPECT_EQ(light.palette().color(QPalette::PlaceholderText).rgba(), 0xFFAAAAAAu);
    EXPECT_EQ(dark.tabbar.unselectedTabIconColor.rgba(), 0xFF1E4162u);
    // 153 is 0.6 of 255, so the toast background lets what lies behind it show through.
    EXPECT_EQ(light.color.toastBackground.alpha(), 153);
    EXPECT_TRUE(light.styleSheet().contains("QMenu { background: rgba(255,255,255,255); border: 1px solid "
                                            "rgba(236,236,236,255); border-radius: 8px;"));
    EXPECT_TRUE(dark.styleSheet().contains(
        "QPushButton[buttonStyle=\"outlined\"] { background: rgba(36,37,43,255);"));
    EXPECT_NE(light.styleSheet(), dark.styleSheet());

    QWidget window;
    state->localOptions["theme"] = "dark";
    MyTheme theme(core, false, [] { return false; });
    // Sets palette and style sheet together, so a widget never mixes the colours of two themes
    // after this call.
    theme.applyTo(&window);
    EXPECT_EQ(window.palette().color(QPalette::Window).rgba(), 0xFF18191Eu);
    EXPECT_EQ(window.styleSheet(), dark.styleSheet());

    ASSERT_TRUE(theme.disabledTextColor(false).has_value() == false); // dark title has no colour
    await(theme.changeDarkMode(ThemeMode::light));
    ASSERT_TRUE(theme.disabledTextColor(false));
    // The title colour has alpha 0xDD, and disabling multiplies it by 0.6: 221 / 255 is about
    // 0.867, which gives about 0.52. The tolerance absorbs the rounding of stored alpha.
    EXPECT_NEAR(theme.disabledTextColor(false)->alphaF(), 0xDD / 255.0 * 0.6, 0.01);
    EXPECT_FALSE(theme.disabledTextColor(true));
}

// Step 0 gives the left side and step 1 the other one exactly, while a null other side returns the
// left side unchanged at any step. Halfway, the border's red goes from 204 and 85 to 144.5, which
// rounds up to 145.
TEST(ThemeExtensions, LerpInterpolatesEveryColourAndIgnoresOtherKinds)
{
    const ColorThemeExtension light = ColorThemeExtension::light();
    const ColorThemeExtension dark = ColorThemeExtension::dark();
    EXPECT_EQ(light.lerp(nullptr, 0.5), light);
    EXPECT_EQ(light.lerp(&dark, 1.0), dark);
    EXPECT_EQ(light.lerp(&dark, 0.0), light);
    // border 0xCC -> 0x55 halfway
    EXPECT_EQ(light.lerp(&dark, 0.5).border.red(), (0xCC + 0x55 + 1) / 2);
    const TabbarTheme a = TabbarTheme::light();
    const TabbarTheme b = TabbarTheme::dark();
    EXPECT_EQ(a.lerp(&b, 1.0), b);
    EXPECT_EQ(a.lerp(nullptr, 0.3), a);
    EXPECT_EQ(a.lerp(&b, 0.5).selectedTextColor.red(), 128);
}

} // namespace

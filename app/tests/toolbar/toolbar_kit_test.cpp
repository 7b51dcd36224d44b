// The toolbar's menu kit and the sign-in paste button, without a core.
#include "async_test_helper.h"
#include "common/completer.h"
#include "common/theme_data.h"
#include "log_capture.h"
#include "widgets/popup_menu_list.h"
#include "widgets/popup_menu_surface.h"
#include "widgets/popup_menu_window.h"
#include "widgets/toolbar/toolbar_icon_buttons.h"
#include "widgets/toolbar/toolbar_menu_entries.h"
#include "widgets/toolbar/toolbar_theme.h"
#include "widgets/vesk_windows_login_paste_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>

namespace {

using namespace toolbar;
using testing_support::await;
using testing_support::drainEvents;

// Exercises menu records, icon buttons, popup menus, asynchronous groups and the paste button on
// widgets built in each test. Input goes in through `tap` and `press`, which send events straight
// to a widget, or through QTest calls on a button's face. Results come back through captured lists
// and counters and through the controls found in an open menu. Reads that must be caught halfway
// wait on a Completer, so a test can change things before it lets them finish.
void tap(QWidget* row)
{
    const QPointF at(row->width() / 2.0, row->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(row, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        {});
    QCoreApplication::sendEvent(row, &release);
}

// Only the key press is sent, and straight to `widget`, so it arrives whichever widget has the
// keyboard focus.
void press(QWidget* widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST(ToolbarKit, RecordsBecomeTheirControls)
{
    QStringList ran;
    // In a text record the third field is an optional trailing control and the last one marks a
    // divider. An empty action stands for a disabled entry, for text and radio records alike.
    const QList<MenuRecord> records{
        TTextMenu{textView("Refresh"), [&] { ran.append("refresh"); }, {}, false},
        TTextMenu{textView("Line"), [&] { ran.append("divider ran"); }, {}, true},
        TTextMenu{textView("Off"), {}, {}, false},
        TToggleMenu{textView("Show cursor"), true, [&](bool v) { ran.append(v ? "on" : "off"); }},
        TRadioMenu<QString>{textView("Best"), "best", "best", [&](auto v) { ran.append(v.value_or("-")); }},
        TRadioMenu<QString>{textView("Fast"), "fast", "best", {}},
    };
    const QList<PopupMenuEntry> entries = menuEntries(records, {});
    ASSERT_EQ(entries.size(), 6);
    EXPECT_TRUE(std::holds_alternative<PopupMenuDivider>(entries[1])) << "a divider even with an action";
    const auto& disabled = std::get<PopupMenuItem>(entries[2]);
    EXPECT_FALSE(disabled.enabled);
    EXPECT_FALSE(disabled.onTap) << "inert";
    EXPECT_FALSE(std::get<PopupMenuItem>(entries[5]).enabled);
    EXPECT_TRUE(std::get<PopupMenuItem>(entries[4]).closesMenu);
    // The same radio record closes the menu by default; the false passed as third argument to
    // `menuEntries` is what keeps it open.
    EXPECT_FALSE(std::get<PopupMenuItem>(menuEntries({records[4]}, {}, false)[0]).closesMenu);

    PopupMenuList list(entries);
    const QList<QWidget*> rows = list.rows();
    EXPECT_TRUE(rows[3]->findChild<QCheckBox*>()->isChecked());
    EXPECT_TRUE(rows[4]->findChild<QRadioButton*>()->isChecked());
    EXPECT_FALSE(rows[5]->findChild<QRadioButton*>()->isChecked());
    int closed = 0;
    // The callback only counts, so the list stays up and all six rows can be tapped in one pass.
    list.afterTap = [&] { ++closed; };
    for (QWidget* row : rows)
        tap(row);
    // Six taps give three runs. The check entry started as true, so its tap passes false and
    // records "off"; the divider, the disabled command and the radio without an action add to
    // neither `ran` nor `closed`.
    EXPECT_EQ(ran, QStringList({"refresh", "off", "best"})) << "the check entry sends the new state";
    EXPECT_EQ(closed, 3) << "the disabled ones are inert, the divider is no entry";
}

TEST(ToolbarKit, IconButtons)
{
    auto* label = new QLabel("x");
    IconMenuButton both({.svg = "assets/pinned.svg", .icon = label, .tooltip = "Pin", .onPressed = [] {}});
    EXPECT_EQ(both.face()->icon(), label) << "the icon goes before the svg";
    EXPECT_EQ(both.face()->size(), QSize(32, 32));
    // The face is 32 by 32. Two margins of 2 make the width 36 and two of 6 make the height 44;
    // with zero margins, as below, only the given width of 52 and the face's height of 32 remain.
    EXPECT_EQ(both.sizeHint(), QSize(36, 44)) << "margins 2 and 6";
    IconMenuButton wide({.svg = "assets/pinned.svg", .hMargin = 0, .vMargin = 0, .width = 52});
    EXPECT_EQ(wide.sizeHint(), QSize(52, 32));
    EXPECT_FALSE(wide.face()->isEnabled()) << "no action: disabled";

    int pressed = 0;
    IconMenuButton button(
        {.svg = "assets/pinned.svg", .colors = kInactivePair, .onPressed = [&] { ++pressed; }});
    button.show();
    QTest::mouseClick(button.face(), Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    // The enter event is sent by hand, so the hover state does not hang on where the real cursor
    // happens to be.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button.face(), &enter);
    EXPECT_TRUE(button.face()->hover());
    // The colour changes gradually, so the wait runs 100 ms past the animation before the final
    // colour is compared.
    QTest::qWait(IconFace::kAnimationMs + 100);
    EXPECT_EQ(button.face()->currentColor(), kInactivePair.hovered) << "animated to the hover colour";
}

TEST(ToolbarKit, TheSubmenuButtonOpensItsEntriesAndRebuildsThem)
{
    int builds = 0;
    QWidget host;
    auto* button = new IconSubmenuButton(
        {.menuChildrenGetter =
             [&](IconSubmenuButton&) {
                 ++builds;
                 return menuEntries({TTextMenu{textView(QString::number(builds)), [] {}, {}, false}}, {});
             },
         .tooltip = "Display",
         .svg = "assets/pinned.svg"},
        &host);
    host.show();
    QTest::mousePress(button->face(), Qt::LeftButton);
    ASSERT_NE(button->openedMenu(), nullptr);
    EXPECT_EQ(builds, 1);
    // With the menu open, `setState` has to call the getter again before it returns: the count
    // goes from 1 to 2 with no event processing in between.
    button->setState();
    ASSERT_NE(button->openedMenu(), nullptr);
    EXPECT_EQ(builds, 2) << "the open menu rebuilt";
    closePopupMenu();
    drainEvents();
    EXPECT_EQ(button->openedMenu(), nullptr);
}

TEST(ToolbarKit, AnOpenMenuRebuildsInPlace)
{
    int builds = 0;
    int count = 2;
    // Points to the line edit of the latest build, which need not be the one on screen, since a
    // rebuild may keep the older control.
    QLineEdit* field = nullptr;
    QWidget host;
    host.resize(300, 200);
    auto* button = new IconSubmenuButton(
        {.menuChildrenGetter =
             [&](IconSubmenuButton&) {
                 ++builds;
                 QList<MenuRecord> records;
                 for (int i = 0; i < count; ++i)
                     records.append(TTextMenu{
                         textView(QStringLiteral("build %1 entry %2").arg(builds).arg(i)), [] {}, {}, false});
                 QList<PopupMenuEntry> entries = menuEntries(records, {});
                 PopupMenuItem any;
                 any.child = field = new QLineEdit(QString::number(builds));
                 // The field goes in front, so it is row 0 and the commands follow: 3 rows while
                 // `count` is 2, and 5 once it is 4.
                 entries.prepend(any);
                 return entries;
             },
         .tooltip = "Display",
         .svg = "assets/pinned.svg"},
        &host);
    host.show();
    button->openMenu();
    PopupMenuWindow* menu = button->openedMenu();
    ASSERT_NE(menu, nullptr);
    // Saved now, because the rebuild makes the getter overwrite `field`.
    QLineEdit* used = field;
    used->grabMouse(); // the control the user works with
    const QList<QWidget*> rowsBefore = menu->surface()->list()->rows();
    const QRect placed = menu->geometry();
    button->setState();
    EXPECT_EQ(button->openedMenu(), menu) << "the same menu";
    EXPECT_EQ(menu->surface()->list()->rows(), rowsBefore) << "rows updated by position";
    EXPECT_EQ(menu->findChild<QLineEdit*>(), used) << "the control in use survives";
    // The kept field still shows the number of the first build, while the labels checked below
    // already read "build 2": the menu was updated around it.
    EXPECT_EQ(used->text(), "1");
    EXPECT_EQ(menu->geometry(), placed) << "same sizes: the geometry stays";
    QStringList labels;
    for (const QLabel* label : menu->findChildren<QLabel*>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains("build 2 entry 1"));
    // Giving up the grab ends the use of the control, so the next rebuild is free to replace it.
    used->releaseMouse();

    count = 4;
    button->setState();
    EXPECT_EQ(menu->surface()->list()->rows().size(), 5);
    EXPECT_EQ(menu->pos(), placed.topLeft());
    EXPECT_GT(menu->height(), placed.height()) << "more entries: taller";
    // `used` serves only as an address here. The old control may already be deleted, so it must
    // not be dereferenced after the second rebuild.
    EXPECT_NE(menu->findChild<QLineEdit*>(), used) << "no longer in use: replaced";
    menu->close();
}

// A submenu button on `parent` whose menu holds one command entry.
IconSubmenuButton* oneEntryButton(const QString& text, QWidget* parent)
{
    // The text is captured by value because the getter runs when the menu opens, after this
    // function has returned. `parent` owns the button.
    return new IconSubmenuButton(
        {.menuChildrenGetter =
             [text](IconSubmenuButton&) {
                 return menuEntries({TTextMenu{textView(text), [] {}, {}, false}}, {});
             },
         .tooltip = "Display",
         .svg = "assets/pinned.svg"},
        parent);
}

TEST(ToolbarKit, ASubmenuTakesTheToolbarsThemeAndShowsItsLabels)
{
    for (const bool dark : {false, true}) {
        // The window's theme, and the toolbar's root, whose style sheets leave no palette to go by.
        QWidget window;
        window.setPalette(dark ? ThemeData::dark().palette() : ThemeData::light().palette());
        auto* root = new QWidget(&window);
        root->setProperty(ToolbarTheme::kDarkProperty, dark);
        root->setStyleSheet(ToolbarTheme::themeData(dark ? ThemeData::dark() : ThemeData::light()));
        auto* button = oneEntryButton("Mmmmmmmm", root);
        window.show();
        button->openMenu();
        ASSERT_NE(button->openedMenu(), nullptr);
        const QImage shot = button->openedMenu()->grab().toImage();
        // Sampled 4 pixels from the right edge at half height, where bare panel is expected. The
        // contrast below is measured against this pixel, so it must not fall on text.
        const QColor panel = shot.pixelColor(shot.width() - 4, shot.height() / 2);
        EXPECT_EQ(panel.rgb(), dark ? QColor(0xFF424242).rgb() : QColor(Qt::white).rgb()) << dark;
        const QLabel* label = button->openedMenu()->findChild<QLabel*>();
        const qreal ratio = shot.devicePixelRatio();
        // The image is measured in device pixels and the label in logical ones, hence the scaling:
        // at a ratio of 2, a label at (10, 8) begins at pixel (20, 16).
        const QRect area(label->mapTo(button->openedMenu(), QPoint()) * ratio, label->size() * ratio);
        int contrast = 0; // of the text's ink against the panel
        // Walks one pixel row through the label's middle, which the upright strokes of the letters
        // cross, and keeps the largest difference. The sign is turned for the light theme, where
        // ink is darker than the panel: white has lightness 255, so ink at 40 gives 215. A label
        // that is not painted gives about 0 and fails.
        for (int x = area.left(); x <= area.right(); ++x) {
            const int ink = shot.pixelColor(x, area.center().y()).lightness() - panel.lightness();
            contrast = std::max(contrast, dark ? ink : -ink);
        }
        EXPECT_GT(contrast, 100) << "the label's text is painted, light on dark or dark on light";
        button->openedMenu()->close();
    }
}

TEST(ToolbarKit, TheFocusGoesBackWhereItWasOnceTheMenuCloses)
{
    struct Case {
        const char* name;
        std::function<void(PopupMenuWindow*)> close;
    };
    const QList<Case> cases{
        {"Escape", [](PopupMenuWindow* menu) { press(menu, Qt::Key_Escape); }},
        {"an entry", [](PopupMenuWindow* menu) { tap(menu->surface()->list()->rows().first()); }},
        {"a click outside", [](PopupMenuWindow*) { closePopupMenu(); }},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* page = new QLineEdit(&window); // the page's focus scope
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        auto* button = oneEntryButton("Chat", &window);
        button->move(0, 80);
        window.show();
        page->setFocus();
        QTest::mousePress(button->face(), Qt::LeftButton);
        ASSERT_NE(button->openedMenu(), nullptr) << c.name;
        // Moving the focus away makes the last check meaningful: closing the menu has to bring it
        // back to `page`, and cannot pass just because it never left.
        other->setFocus(); // another control of the window takes the focus meanwhile
        c.close(button->openedMenu());
        drainEvents();
        EXPECT_EQ(button->openedMenu(), nullptr) << c.name;
        // Offscreen the closed menu stays the active window, so only the window's own focus shows.
        EXPECT_EQ(window.focusWidget(), page) << c.name;
    }
}

// The control a menu row shows for its entry.
QWidget* shownControl(QWidget* row)
{
    // Only direct children are searched, so the result is the entry's outermost control and not a
    // label inside it. A row without a child widget gives null.
    return row->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST(ToolbarKit, EachOpeningUpdatesTheEntryControlsItCanAndMakesTheRestAnew)
{
    const ViewBuilder plain = [] { return new QLabel("plain"); }; // no update: made anew each time
    QList<MenuRecord> records;
    QWidget host;
    // The getter reads `records` by reference, so changing that list between two openings changes
    // what the same button shows next.
    auto* button = new IconSubmenuButton(
        {.menuChildrenGetter = [&](IconSubmenuButton&) { return menuEntries(records, {}); },
         .tooltip = "Display",
         .svg = "assets/pinned.svg"},
        &host);
    host.show();
    const auto open = [&] {
        button->openMenu();
        PopupMenuWindow* menu = button->openedMenu();
        EXPECT_NE(menu, nullptr);
        QList<QWidget*> controls;
        for (QWidget* row : menu->surface()->list()->rows())
            controls.append(shownControl(row));
        // The controls have to outlive the closing: a later opening may take them over, and the
        // checks at the end still read those of the second one.
        menu->close();
        return controls;
    };
    struct Case {
        const char* name;
        MenuRecord before;
        MenuRecord after;
        bool kept;
    };
    // A control is kept when only its text, its mark or its enabled state differs. A different
    // kind of entry, an added trailing control or a builder that cannot update means a new one.
    const QList<Case> cases{
        {"command renamed", TTextMenu{textView("A"), [] {}}, TTextMenu{textView("B"), [] {}}, true},
        {"check cleared", TToggleMenu{textView("C"), true, [](bool) {}},
         TToggleMenu{textView("C"), false, [](bool) {}}, true},
        {"radio left", TRadioMenu<QString>{textView("R"), "a", "a", [](auto) {}},
         TRadioMenu<QString>{textView("R"), "a", "b", [](auto) {}}, true},
        {"command disabled", TTextMenu{textView("D"), [] {}}, TTextMenu{textView("D"), {}}, true},
        {"command turned check", TTextMenu{textView("E"), [] {}},
         TToggleMenu{textView("E"), true, [](bool) {}}, false},
        {"trailing control added", TTextMenu{textView("F"), [] {}},
         TTextMenu{textView("F"), [] {}, textView("G")}, false},
        {"label of a builder that cannot update", TTextMenu{plain, [] {}}, TTextMenu{plain, [] {}}, false},
    };
    for (const Case& c : cases)
        records.append(c.before);
    const QList<QWidget*> first = open();
    records.clear();
    for (const Case& c : cases)
        records.append(c.after);
    const QList<QWidget*> second = open();
    ASSERT_EQ(second.size(), cases.size());
    // The same address in both lists means the control was reused. Those of the first opening are
    // only compared, never looked into, because replaced ones may be gone.
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(second[i] == first[i], cases[i].kept) << cases[i].name;

    const auto label = [&](int i) { return second[i]->findChild<QLabel*>()->text(); };
    EXPECT_EQ(label(0), "B");
    EXPECT_FALSE(second[1]->findChild<QCheckBox*>()->isChecked());
    // The record's own value stayed "a" while the group's value went from "a" to "b", so the
    // button must have lost its mark.
    EXPECT_FALSE(second[2]->findChild<QRadioButton*>()->isChecked());
    EXPECT_FALSE(second[3]->parentWidget()->isEnabled()) << "the row takes the new state";
    EXPECT_NE(second[4]->findChild<QCheckBox*>(), nullptr);
    // One label for the text "F" and one for the trailing "G".
    EXPECT_EQ(second[5]->findChildren<QLabel*>().size(), 2);
}

TEST(ToolbarKit, KeysAndNestedMenus)
{
    // Parks the cursor away from the window at (400, 400), so that hovering does not move the
    // highlight while the keys do.
    QCursor::setPos(0, 0);
    QWidget context;
    context.setGeometry(400, 400, 300, 200);
    context.show();
    QStringList ran;
    // The rows become 0 "First", 1 the divider, 2 the disabled "Off" and 3 the submenu appended
    // below, so the arrow keys can stop only at 0 and 3.
    QList<PopupMenuEntry> entries =
        menuEntries({TTextMenu{textView("First"), [&] { ran.append("first"); }, {}, false},
                     TTextMenu{{}, {}, {}, true}, TTextMenu{textView("Off"), {}, {}, false}},
                    {});
    entries.append(SubmenuButton{
        [&] {
            return menuEntries({TTextMenu{textView("Deep"), [&] { ran.append("deep"); }, {}, false}}, {});
        },
        "More",
        {}}.build());
    auto* menu = new PopupMenuWindow(&context, entries, std::nullopt);
    // The menu may be deleted once it closes, so the checks of its visibility go through this
    // guard. `menu` itself must not be dereferenced after the tap on the nested entry.
    QPointer<PopupMenuWindow> guard(menu);
    menu->open(&context, RelativeRect{10, 10, 10, 10});
    PopupMenuList* list = menu->surface()->list();
    press(menu, Qt::Key_Down);
    EXPECT_EQ(list->highlighted(), 0);
    press(menu, Qt::Key_Down);
    EXPECT_EQ(list->highlighted(), 3) << "over the divider and the disabled entry";
    press(menu, Qt::Key_Down);
    EXPECT_EQ(list->highlighted(), 0) << "wraps";
    // The highlight is back on 0, so Up wraps round to 3, the submenu's row, and Right then opens
    // it.
    press(menu, Qt::Key_Up);
    press(menu, Qt::Key_Right);
    auto* deep = qobject_cast<PopupMenuWindow*>(QApplication::activePopupWidget());
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(deep, menu) << "the nested menu opened";
    press(deep, Qt::Key_Escape);
    // Only queued calls: offscreen, the window system's activation change would close every popup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_FALSE(deep->isVisible());
    EXPECT_TRUE(guard && guard->isVisible()) << "Escape closes the nested menu alone";

    // The highlight is still on row 3, so Right alone opens the submenu again. The nested window
    // is looked up anew, as the earlier one has been closed.
    press(menu, Qt::Key_Right);
    deep = qobject_cast<PopupMenuWindow*>(QApplication::activePopupWidget());
    ASSERT_NE(deep, menu);
    tap(deep->surface()->list()->rows().first());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(ran, QStringList({"deep"}));
    // A deleted menu passes as well as one that is merely hidden.
    EXPECT_TRUE(!guard || !guard->isVisible()) << "an activation closes the whole chain";
    drainEvents();
}

TEST(ToolbarKit, AnAsynchronousGroupKeepsItsContentUntilTheNextReadCompletes)
{
    // Each read adds a completer, and the test ends them by index: 0 completes, 1 fails, and 2
    // completes after the group is gone.
    QList<Completer<QList<MenuRecord>>> reads;
    int changes = 0;
    // Being optional lets the callbacks refer to the group before it is constructed, and lets the
    // test destroy it midway with `reset`.
    std::optional<AsyncMenuGroup> group;
    group.emplace(
        "codecs",
        [&]() -> QCoro::Task<QList<MenuRecord>> {
            reads.append(Completer<QList<MenuRecord>>());
            // The future is held in the coroutine itself. A reference into `reads` would not do
            // across the await, since a later append may move the elements.
            const auto future = reads.last().future();
            co_return co_await future;
        },
        [&] {
            ++changes;
            group->build(); // the rebuild a completed read causes starts no new read
        });
    const auto texts = [&] {
        QStringList list;
        for (const auto& record : group->records())
            list.append(std::get<TTextMenu>(record).child ? "entry" : "-");
        return list;
    };
    EXPECT_TRUE(group->build().isEmpty()) << "empty until the first read completes";
    EXPECT_EQ(reads.size(), 1);
    group->build();
    EXPECT_EQ(reads.size(), 1) << "one read at a time";
    reads[0].complete(
        {TTextMenu{textView("VP9"), [] {}, {}, false}, TTextMenu{textView("H264"), [] {}, {}, false}});
    drainEvents();
    EXPECT_EQ(texts().size(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(reads.size(), 1);

    // The `build` inside the change callback started no read, but this one from outside does, so
    // `reads` grows from 1 to 2.
    group->build();
    EXPECT_EQ(reads.size(), 2);
    EXPECT_EQ(group->records().size(), 2) << "kept while the new read runs";
    {
        LogCapture log;
        reads[1].fail(std::make_exception_ptr(std::runtime_error("core gone")));
        drainEvents();
        EXPECT_TRUE(log.contains("Failed to read the menu group codecs: core gone"));
    }
    EXPECT_TRUE(group->records().isEmpty()) << "a failed read empties it";

    // Starts a read so that one is under way when the group is destroyed on the next line.
    group->build();
    group.reset();
    reads[2].complete({TTextMenu{textView("late"), [] {}, {}, false}});
    drainEvents();
    // The two changes are the first read's completion and the second one's failure; the third read
    // must add none.
    EXPECT_EQ(changes, 2) << "a read ending after the group is dropped";
}

// One scenario: what the clipboard holds and what goes wrong on the way. The table of cases fills
// the fields by position, so their order matters: {text, false, true} means that the sending
// fails.
struct PasteRun {
    std::optional<QString> clipboard;
    bool readFails = false;
    bool sendFails = false;
    bool loseKeyboard = false; // during the read
    bool replaceToken = false; // during the read
};

// `result` stays without a value until the button reports, which is how `paste` notices a second
// report.
struct PasteOutcome {
    std::optional<WindowsLoginPasteResult> result;
    QStringList sent;
};

// Starts a paste, holds it in the clipboard read, applies the changes the scenario asks for and
// then lets it finish. As they come after the start, the button has to look at the keyboard and
// the connection again once the read is done.
PasteOutcome paste(const PasteRun& run)
{
    PasteOutcome outcome;
    bool keyboard = true;
    auto token = std::make_shared<int>(1);
    Completer<bool> reading;
    VeskWindowsLoginPasteButton::Args args;
    args.isAvailable = [&] { return keyboard; };
    // Returns the token current at each call, so a replacement made during the read shows at the
    // next call.
    args.connectionToken = [&]() -> std::shared_ptr<const void> { return token; };
    args.readClipboard = [&]() -> QCoro::Task<std::optional<QString>> {
        // A failing read waits here too, so the button can be seen busy in each scenario.
        co_await reading.future();
        if (run.readFails)
            throw std::runtime_error("no clipboard");
        co_return run.clipboard;
    };
    args.sendText = [&](QString text) -> QCoro::Task<> {
        if (run.sendFails)
            throw std::runtime_error("core refused");
        outcome.sent.append(text);
        co_return;
    };
    args.onResult = [&](WindowsLoginPasteResult result) {
        EXPECT_FALSE(outcome.result) << "one outcome";
        outcome.result = result;
    };
    VeskWindowsLoginPasteButton button(args);
    auto task = button.send();
    // The task runs until its first real suspension before `send` returns, so the busy state can
    // be checked at once.
    EXPECT_TRUE(button.sending());
    EXPECT_FALSE(button.isEnabled()) << "busy";
    // This one has to end while the first is still held, or the await below would never return,
    // since the read is released only later. It must not report either, or the first paste's
    // report would count as a second outcome.
    auto second = button.send(); // a second press while a paste runs
    await(std::move(second));
    if (run.loseKeyboard)
        keyboard = false;
    // The new object holds the same 1 as the old one, so the button can notice the change only by
    // comparing the pointers, not the contents.
    if (run.replaceToken)
        token = std::make_shared<int>(1);
    reading.complete(true);
    await(std::move(task));
    EXPECT_FALSE(button.sending());
    return outcome;
}

TEST(PasteButton, Outcomes)
{
    using R = WindowsLoginPasteResult;
    // The longest text that is accepted; the second case adds one letter and must be refused.
    const QString longest(1024, QLatin1Char('a'));
    struct Case {
        const char* name;
        PasteRun run;
        R result;
    };
    // Control characters and the two Unicode separators make the whole text invalid: nothing is
    // sent, not even a shortened text. An empty string and an absent one both count as empty,
    // while a lost keyboard or a changed connection gives `unavailable` although the read
    // succeeded.
    const QList<Case> cases{
        {"1024 units", {longest}, R::sent},
        {"1025 units", {longest + "a"}, R::invalid},
        {"non-ASCII letters and no-break space", {QString::fromUtf8("Päßwörd\u00A0x")}, R::sent},
        {"trailing line feed", {QStringLiteral("secret\n")}, R::invalid},
        {"tab", {QStringLiteral("a\tb")}, R::invalid},
        {"U+0085", {QString::fromUtf8("a\u0085b")}, R::invalid},
        {"U+007F", {QString::fromUtf8("a\u007Fb")}, R::invalid},
        {"U+2028", {QString::fromUtf8("a\u2028b")}, R::invalid},
        {"U+2029", {QString::fromUtf8("a\u2029b")}, R::invalid},
        {"empty", {QString()}, R::empty},
        {"no text", {std::nullopt}, R::empty},
        {"read fails", {QStringLiteral("s3cr3t-pw"), true}, R::failed},
        {"send fails", {QStringLiteral("s3cr3t-pw"), false, true}, R::failed},
        {"keyboard withdrawn", {QStringLiteral("s3cr3t-pw"), false, false, true}, R::unavailable},
        {"session closed", {QStringLiteral("s3cr3t-pw"), false, false, false, true}, R::unavailable},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const PasteOutcome outcome = paste(c.run);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        // When sending fails, the callback throws before it records the text, so the count is 0
        // there as well.
        EXPECT_EQ(outcome.sent.size(), c.result == R::sent ? 1 : 0) << c.name;
        if (c.result == R::sent) {
            EXPECT_EQ(outcome.sent.first(), *c.run.clipboard) << "sent whole";
        }
        for (const QString& line : log.lines()) {
            // Empty clipboards are left out because each line contains the empty string, which
            // would fail the check without anything having leaked.
            EXPECT_FALSE(c.run.clipboard && !c.run.clipboard->isEmpty() && line.contains(*c.run.clipboard))
                << "the text is never logged";
        }
    }
    EXPECT_EQ(windowsLoginPasteResultText(R::unavailable),
              "Remote keyboard input is unavailable or the connection changed.");
}

TEST(PasteButton, AnOutcomeAfterTheButtonIsGoneIsDropped)
{
    Completer<bool> reading;
    int reported = 0;
    VeskWindowsLoginPasteButton::Args args;
    args.isAvailable = [] { return true; };
    args.connectionToken = [] { return std::shared_ptr<const void>(); };
    args.readClipboard = [&]() -> QCoro::Task<std::optional<QString>> {
        co_await reading.future();
        // Nothing captured is used after the await, because the lambda may have been destroyed
        // together with the button by then.
        co_return QStringLiteral("x");
    };
    args.sendText = [](QString) -> QCoro::Task<> { co_return; };
    args.onResult = [&](WindowsLoginPasteResult) { ++reported; };
    auto* button = new VeskWindowsLoginPasteButton(args);
    auto task = button->send();
    // The paste is suspended in the clipboard read at this point, so it resumes with its button
    // already gone.
    delete button;
    reading.complete(true);
    // The task still has to run to its end without the button; only the report is dropped, so the
    // counter stays at 0.
    await(std::move(task));
    EXPECT_EQ(reported, 0);
}

} // namespace

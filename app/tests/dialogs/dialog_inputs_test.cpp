/*
 * Checks what dialogs do with typed input: validation rules, the password strength scale and its
 * meter, the 2FA code field and the password field. The rules and levels are run over tables of
 * inputs on both sides of each limit. The widgets are driven from both ends, by setting the
 * controller or observable they follow and by typing into their line edits. Controllers are passed
 * as plain pointers, so each is declared before the field that uses it and outlives it.
 */
#include "async_test_helper.h"
#include "fake_dialog_services.h"

#include "common/password_strength.h"
#include "common/text_editing_controller.h"
#include "common/validation_rule.h"
#include "widgets/dialog_2fa_field.h"
#include "widgets/password_strength_indicator.h"
#include "widgets/password_widget.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

namespace {

// Hands every key back unchanged, for tests where the wording of a rule's name doesn't matter.
const Translate kSame = [](const QString& text) { return text; };

TEST(ValidationRules, MeetTheirTests)
{
    // Four characters but 8 UTF-16 units, which meets both the minimum of 6 and that of 8.
    static const char kFourEmoji[] = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    // Nine characters make 18 units, over the maximum of 16, although nine would lie well within
    // the range.
    static const char kNineEmoji[] =
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F"
        "\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    const LengthRangeValidationRule range(kSame, 6, 16);
    // The pattern by itself matches an empty string, yet the table expects "" to fail, so the rule
    // has to turn empty input down separately.
    const RegexValidationRule allowed("allowed", "^[\\w-]*$");
    const MinCharactersValidationRule atLeast(kSame, 8);
    const DigitValidationRule digit(kSame);
    const UppercaseValidationRule upper(kSame);
    const LowercaseValidationRule lower(kSame);
    // Holds the rule by reference to its base class, so one loop can run them all; the rules above
    // must outlive the table.
    struct Row {
        const ValidationRule& rule;
        const char* text;
        bool met;
    };
    const Row rows[] = {
        {range, "12345", false},
        {range, "123456", true},
        {range, "1234567890123456", true},
        {range, "12345678901234567", false},
        {range,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         true},
        // Characters outside the BMP count two UTF-16 units each.
        {range, kFourEmoji, true},
        {range, kNineEmoji, false},
        {allowed, "", false},
        {allowed, "ab_c-1", true},
        {allowed, "a b", false},
        {allowed, "\xC3\xA9t\xC3\xA9", false},
        {atLeast, "1234567", false},
        {atLeast, "12345678", true},
        {atLeast, kFourEmoji, true},
        {atLeast, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", false},
        {digit, "abc", false},
        {digit, "ab3", true},
        {upper, "123!?", false},
        {upper, "\xE4\xB8\xAD", false},
        {upper, "abC", true},
        {upper, "\xC3\x89", true},
        {lower, "ABC1", false},
        {lower, "ABc", true},
        {lower,
         "\xE4\xB8\xAD"
         "1",
         false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.rule.validate(QString::fromUtf8(row.text)), row.met)
            << row.rule.name().toStdString() << " " << row.text;
}

TEST(ValidationRules, NamesAreTranslatedThenFilledIn)
{
    // The known templates keep their placeholders and other keys come back in brackets, so a name
    // that skipped translation would stand out.
    const Translate german = [](const QString& key) {
        if (key == "length %min% to %max%")
            return QStringLiteral("Länge %min% bis %max%");
        if (key == "length>=")
            return QStringLiteral("Länge>=");
        return "[" + key + "]";
    };
    // The template is looked up first and the numbers go in afterwards. Filled in first, the key
    // would read "length 6 to 16", miss the table and come back in brackets.
    EXPECT_EQ(LengthRangeValidationRule(german, 6, 16).name(), "Länge 6 bis 16");
    EXPECT_EQ(MinCharactersValidationRule(german, 8).name(), "Länge>=8");

    QStringList names;
    for (const auto& rule : changeIdRules(german))
        names.append(rule->name());
    // The order counts as well as the wording, since the names are compared as a list.
    EXPECT_EQ(names, (QStringList{"[starts with a letter]", "Länge 6 bis 16", "[allowed characters]"}));
    names.clear();
    for (const auto& rule : setPermanentPasswordRules(german))
        names.append(rule->name());
    EXPECT_EQ(names, (QStringList{"[digit]", "[uppercase]", "[lowercase]", "Länge>=8"}));

    const auto idRules = changeIdRules(kSame);
    // An ID is accepted when it meets every rule. "1abcdef" is long enough but starts with a
    // digit, "abc" has 3 characters where 6 are needed, and "abc def" contains a space.
    const auto meets = [&](const QString& id) {
        return std::all_of(idRules.begin(), idRules.end(),
                           [&](const auto& rule) { return rule->validate(id); });
    };
    EXPECT_TRUE(meets("abc-123_x"));
    EXPECT_FALSE(meets("1abcdef"));
    EXPECT_FALSE(meets("abc"));
    EXPECT_FALSE(meets("abc def"));
    // In regular expressions a plain $ also matches just before a final newline, so this ID would
    // slip through a pattern that ends in one.
    EXPECT_FALSE(meets("abcdef\n")) << "a trailing newline is no allowed character";
}

TEST(PasswordStrength, LevelsFollowTheThresholds)
{
    // Each limit belongs to the level above it: 0.32 is weak and 0.33 medium, 0.66 medium and 0.67
    // strong. NaN compares false with every number, so it is below neither limit and ends up
    // strong.
    const std::pair<double, PasswordStrengthLevel> rows[] = {
        {0, PasswordStrengthLevel::weak},
        {0.32, PasswordStrengthLevel::weak},
        {0.33, PasswordStrengthLevel::medium},
        {0.66, PasswordStrengthLevel::medium},
        {0.67, PasswordStrengthLevel::strong},
        {1, PasswordStrengthLevel::strong},
        {std::nan(""), PasswordStrengthLevel::strong},
    };
    for (const auto& [strength, level] : rows)
        EXPECT_EQ(passwordStrengthLevel("x", strength), level) << strength;
    // An empty password is empty whatever strength is passed with it, even the highest.
    EXPECT_EQ(passwordStrengthLevel("", 1), PasswordStrengthLevel::empty);
    // The estimator knows common passwords and rewards long random ones.
    EXPECT_LT(passwordStrength("password"), 0.33);
    // The estimates are held only against the level limits, not against exact scores.
    EXPECT_LT(passwordStrength("123456"), 0.33);
    EXPECT_GE(passwordStrength("q8#Vz!rT2m@Lw9xK"), 0.67);
}

TEST(PasswordStrength, TheMeterRedrawsAsThePasswordChanges)
{
    FakeDialogServices services;
    services.translations["Weak"] = "schwach";
    // Shared with the meter, which follows it: set() alone must bring level, label and bars up to
    // date.
    auto password = std::make_shared<Observable<QString>>();
    PasswordStrengthIndicator meter(services, password);
    const QColor grey = QColor::fromRgba(0xFF9E9E9E);
    EXPECT_EQ(meter.barColours(), (QList<QColor>{grey, grey, grey}));
    EXPECT_EQ(meter.label(), "");
    password->set("password");
    EXPECT_EQ(meter.level(), PasswordStrengthLevel::weak);
    EXPECT_EQ(meter.findChild<QLabel*>("strengthLabel")->text(), "schwach");
    password->set("q8#Vz!rT2m@Lw9xK");
    EXPECT_EQ(meter.level(), PasswordStrengthLevel::strong);
    // The table has no entry for this label, so the fake returns the key itself.
    EXPECT_EQ(meter.label(), "Strong");
}

// A 2FA field on a controller, with counters for its change and ready callbacks. Members are
// destroyed in reverse order, so the field goes before the controller it points to.
class TwoFactorField : public ::testing::Test {
protected:
    void SetUp() override
    {
        field = std::make_unique<Dialog2FaField>(
            services, &controller, [this] { ++changes; },
            Dialog2FaField::Options{{}, [this] { ++ready; }, {}});
        field->show();
    }

    // Returns the error only while its line is showing, so text left in a hidden line counts as
    // none. isVisibleTo() asks relative to the field, whether or not its window is on screen.
    QString shownError() const
    {
        const QLabel* line = field->codeField()->field()->errorLine();
        return line->isVisibleTo(field.get()) ? line->text() : QString();
    }

    FakeDialogServices services;
    TextEditingController controller;
    std::unique_ptr<Dialog2FaField> field;
    int changes = 0;
    int ready = 0;
};

// The error comes at seven digits, outlasts the step back to six even though the code is then
// ready, and clears at five. Clearing at six would break the third check.
TEST_F(TwoFactorField, SevenDigitsErrUntilFewerThanSixRemain)
{
    controller.setText("1234567");
    EXPECT_EQ(shownError(), "2FA code must be 6 digits.");
    EXPECT_FALSE(field->isReady());
    controller.setText("123456");
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(field->isReady());
    EXPECT_EQ(shownError(), "2FA code must be 6 digits.");
    controller.setText("12345");
    EXPECT_EQ(shownError(), "");
    // One change for each of the three texts set so far.
    EXPECT_EQ(changes, 3);
    // A non-numeric code set from outside the field errs too.
    controller.setText("12a");
    EXPECT_FALSE(field->isAllDigits());
    EXPECT_EQ(shownError(), "2FA code must be 6 digits.");
}

TEST_F(TwoFactorField, TypedAndPastedLettersAreFilteredOut)
{
    QLineEdit* edit = field->codeField()->field()->edit();
    QTest::keyClicks(edit, "1a2b");
    EXPECT_EQ(controller.text(), "12");
    // Inserts several characters at once, as a paste does. "3x4y56" is reduced to "3456" and joins
    // the "12" already there, which completes the code and fires the ready callback once.
    edit->insert("3x4y56");
    EXPECT_EQ(controller.text(), "123456");
    EXPECT_EQ(ready, 1);
}

TEST_F(TwoFactorField, TheSameTrimmedTextIsNoChange)
{
    controller.setText("123");
    // Trimmed, this equals the text before it, so neither this call nor the next one is reported.
    controller.setText("123 ");
    controller.setText("123");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(Dialog2FaField(services, &controller, {}).isAllDigits());
    TextEditingController empty;
    // An empty code counts as all digits, so it raises no objection, but it isn't ready.
    EXPECT_TRUE(Dialog2FaField(services, &empty, {}).isAllDigits());
    EXPECT_FALSE(Dialog2FaField(services, &empty, {}).isReady());
}

TEST(PasswordField, TogglesVisibilityAndUsesTheDefaultKeys)
{
    FakeDialogServices services;
    services.translations["Password"] = "Passwort";
    TextEditingController controller("secret");
    // The two options left unset make the widget fall back on its own title and hint keys. The
    // title has a translation here; the hint has none and appears as its key.
    PasswordWidget widget(services,
                          {&controller, true, std::nullopt, QString("Wrong password"), std::nullopt});
    QLineEdit* edit = widget.field()->edit();
    EXPECT_EQ(edit->text(), "secret");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->placeholderText(), "Enter your password");
    EXPECT_EQ(widget.findChild<QLabel*>("fieldTitle")->text(), "Passwort");
    EXPECT_EQ(widget.field()->errorLine()->text(), "Wrong password");
    widget.eyeButton()->click();
    EXPECT_TRUE(widget.passwordVisible());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    widget.eyeButton()->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Typing reaches the dialog's controller.
    QTest::keyClicks(edit, "!");
    EXPECT_EQ(controller.text(), "secret!");
}

} // namespace

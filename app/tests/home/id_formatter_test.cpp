/*
 * Checks the grouping of decimal IDs into blocks of three, first as plain functions, then as an
 * edit rule, then through a controller tied to a line edit. The edit rule takes the value before
 * and after an edit and returns what the field should show, so its cases need no widget. The last
 * test sends real key events, which pass through the field and the binding to the controller,
 * while writes to the controller travel the other way.
 */
#include "common/formatter/id_formatter.h"
#include "common/formatter/id_text_editing_controller.h"
#include "common/formatter/id_text_input_formatter.h"
#include "widgets/text_field_binding.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(IdFormatting, GroupsDecimalIntegersThatFitIn64Bits)
{
    // Blanks are dropped first, then groups are counted from the right: "12 34 5" becomes "12345"
    // and then "12 345". A trailing /r or \r is set aside and put back. Text that is no signed
    // 64-bit integer comes back as it was, blanks included, so "1 2\t3" keeps its blank and
    // 9223372036854775808, one above the maximum, stays ungrouped.
    const struct {
        const char* input;
        const char* formatted;
    } rows[] = {
        {"123456789", "123 456 789"},
        {"1234567890", "1 234 567 890"},
        {"12 34 5", "12 345"},
        {"123456789/r", "123 456 789/r"},
        {"123456789\\r", "123 456 789\\r"},
        {"0012345", "0 012 345"},
        {"-1234", "-1 234"},
        {"+123456", "+ 123 456"}, // the sign is a character of the first group
        {"abc 12", "abc 12"},
        {"/r", "/r"},
        {"", ""},
        {"-", "-"},
        {"12", "12"},
        {"9223372036854775807", "9 223 372 036 854 775 807"},
        {"9223372036854775808", "9223372036854775808"},
        {"12345678901234567890", "12345678901234567890"},
        {"ab-cd-12", "ab-cd-12"},
        {"1 2\t3", "1 2\t3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(formatID(row.input), row.formatted);
    }
    EXPECT_EQ(trimID("123 456 789/r"), "123456789/r");
    EXPECT_EQ(trimID(" a\tb "), "a\tb") << "only U+0020 goes";
}

TextEditingValue caretAt(const QString& text, int caret)
{
    return TextEditingValue{text, caret, caret, -1, -1};
}

TEST(IdFormatting, EditsKeepTheCaretsDistanceFromTheEnd)
{
    // The expected caret is the new length less the old distance from the end. In "1293 456" the
    // caret at 3 has 5 characters after it, and "1 293 456" has 9, so it lands on 4. In the
    // clamped row the distance is 10 but the result has 3 characters, so -7 becomes 0.
    const struct {
        const char* name;
        TextEditingValue before;
        TextEditingValue after;
        QString text;
        int caret;
    } rows[] = {
        {"type the fourth digit", caretAt("123", 3), caretAt("1234", 4), "1 234", 5},
        {"insert between 2 and 3", caretAt("123 456", 2), caretAt("1293 456", 3), "1 293 456", 4},
        {"delete a blank", caretAt("123 456", 4), caretAt("123456", 3), "123 456", 4},
        {"paste with marker", caretAt("", 0), caretAt("123 456 789/r", 13), "123 456 789/r", 13},
        {"letters stay", caretAt("ab", 2), caretAt("ab-", 3), "ab-", 3},
        {"caret clamped", caretAt("a     1 2 3", 1), caretAt("     1 2 3", 0), "123", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TextEditingValue result = IDTextInputFormatter::formatEditUpdate(row.before, row.after);
        EXPECT_EQ(result.text, row.text);
        EXPECT_EQ(result.selectionBase, row.caret);
        EXPECT_EQ(result.selectionExtent, row.caret);
    }

    // Typing 1 to 9 one at a time.
    TextEditingValue value;
    QStringList shown;
    // Each step feeds the formatted value back in, as a field would, so blanks added earlier must
    // be taken out and placed anew.
    for (char digit = '1'; digit <= '9'; ++digit) {
        const QString typed = value.text + QLatin1Char(digit);
        value = IDTextInputFormatter::formatEditUpdate(value, caretAt(typed, int(typed.size())));
        EXPECT_EQ(value.selectionExtent, value.text.size());
        shown << value.text;
    }
    EXPECT_EQ(shown, (QStringList{"1", "12", "123", "1 234", "12 345", "123 456", "1 234 567", "12 345 678",
                                  "123 456 789"}));

    // The text is unchanged here, so the whole value must come back untouched, its last two
    // members included.
    const TextEditingValue moved{"123 456", 1, 1, 0, 2};
    EXPECT_EQ(IDTextInputFormatter::formatEditUpdate(caretAt("123 456", 7), moved), moved);
    const TextEditingValue cleared =
        IDTextInputFormatter::formatEditUpdate(caretAt("1", 1), {"", 0, 0, -1, -1});
    EXPECT_EQ(cleared.text, "");
    EXPECT_EQ(cleared.selectionExtent, 0);
}

TEST(IdFormatting, ControllerAndFieldFollowEachOther)
{
    IDTextEditingController controller;
    QSignalSpy changes(&controller, &TextEditingController::changed);
    controller.setId("123456789");
    EXPECT_EQ(controller.text(), "123 456 789");
    EXPECT_EQ(controller.id(), "123456789");
    EXPECT_EQ(changes.count(), 1);
    controller.setText("12345");
    EXPECT_EQ(controller.text(), "12345") << "a direct write is not formatted";

    QLineEdit field;
    new TextFieldBinding(&field, &controller, &IDTextInputFormatter::formatEditUpdate);
    EXPECT_EQ(field.text(), "12345");
    controller.setId("987654");
    EXPECT_EQ(field.text(), "987 654") << "a write from outside shows in the field";

    field.clear();
    field.setFocus();
    QTest::keyClicks(&field, "1234");
    EXPECT_EQ(field.text(), "1 234");
    EXPECT_EQ(field.cursorPosition(), 5);
    EXPECT_EQ(controller.id(), "1234");
    // Typing 9 after the 1 gives "19 234" with the caret 4 from the end, and regrouping leaves
    // both as they are.
    field.setCursorPosition(1);
    QTest::keyClick(&field, Qt::Key_9);
    EXPECT_EQ(field.text(), "19 234");
    EXPECT_EQ(field.cursorPosition(), 2);
    EXPECT_EQ(controller.selectionEnd(), 2);
}

} // namespace

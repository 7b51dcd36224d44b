// The libvterm emulator: key and paste encoding, colours, wide characters, the scroll-back ring, the
// selection and what the peer may not reach.
#include "platform/terminal/terminal_controller.h"
#include "platform/terminal/vterm_emulator.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Collects what the emulator sends to the peer. The callback keeps this object's address, so a
// Recorder must not be moved and must outlive any use of the emulator that can send.
struct Recorder {
    explicit Recorder(VtermEmulator& emulator)
    {
        emulator.onOutput = [this](const QString& text) { sent += text; };
    }
    QString sent;
};

// Reads a row counted from the top of the visible screen. Line numbers start at the oldest
// scroll-back line, hence the offset. Trimming removes leading blanks too, not just the padding on
// the right.
QString screenLine(const VtermEmulator& emulator, int row)
{
    return emulator.lineText(emulator.scrollbackCount() + row, 0, emulator.columns()).trimmed();
}

} // namespace

TEST(VtermEmulator, EncodesKeysInBothCursorModes)
{
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        const char* normal;
        const char* application; // after DECCKM
    };
    const Row rows[] = {
        {"enter", Qt::Key_Return, Qt::NoModifier, "\r", "\r", "\r"},
        {"up", Qt::Key_Up, Qt::NoModifier, "", "\x1b[A", "\x1bOA"},
        {"left", Qt::Key_Left, Qt::NoModifier, "", "\x1b[D", "\x1bOD"},
        {"ctrl-c", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03", "\x03"},
        {"alt-x is escape then x", Qt::Key_X, Qt::AltModifier, "x", "\x1bx", "\x1bx"},
        {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t", "\t"},
        {"shift-tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z", "\x1b[Z"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\x7f", "\x7f"},
        {"delete", Qt::Key_Delete, Qt::NoModifier, "", "\x1b[3~", "\x1b[3~"},
        {"f1", Qt::Key_F1, Qt::NoModifier, "", "\x1bOP", "\x1bOP"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", "A", "A"},
        {"non-ascii text", Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("é"), "\xc3\xa9", "\xc3\xa9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool application : {false, true}) {
            // A new emulator for each case keeps one case's cursor mode out of the next.
            VtermEmulator emulator;
            Recorder recorder(emulator);
            if (application)
                emulator.write(QStringLiteral("\x1b[?1h"));
            // Drops whatever the mode switch may have sent, so just the key's own bytes are
            // compared.
            recorder.sent.clear();
            EXPECT_TRUE(emulator.sendKey(row.key, row.mods, row.text));
            EXPECT_EQ(recorder.sent, QString::fromUtf8(application ? row.application : row.normal));
        }
    }
    VtermEmulator emulator;
    Recorder recorder(emulator);
    // A modifier pressed alone is reported as not handled and sends nothing.
    EXPECT_FALSE(emulator.sendKey(Qt::Key_Shift, Qt::ShiftModifier, QString()));
    EXPECT_TRUE(recorder.sent.isEmpty());
}

TEST(VtermEmulator, PaintsThePaletteAnd256AndTrueColours)
{
    VtermEmulator emulator;
    // Each letter shows the colour set just before it: r red, b bright red, o index 208 of the
    // 256, t a true colour, g a blue background, d the defaults after the reset. They land in
    // columns 0 to 5, which the checks read in that order.
    emulator.write(QStringLiteral("\x1b[31mr\x1b[91mb\x1b[38;5;208mo\x1b[38;2;1;2;3mt\x1b[44mg\x1b[0md"));
    const int line = emulator.scrollbackCount();
    EXPECT_EQ(emulator.foreground(emulator.cellAt(line, 0)), QColor(0xCD, 0x31, 0x31));
    EXPECT_EQ(emulator.foreground(emulator.cellAt(line, 1)), QColor(0xF1, 0x4C, 0x4C));
    EXPECT_EQ(emulator.foreground(emulator.cellAt(line, 2)), QColor(0xFF, 0x66, 0x00)); // libvterm's cube
    EXPECT_EQ(emulator.foreground(emulator.cellAt(line, 3)), QColor(1, 2, 3));
    EXPECT_EQ(emulator.background(emulator.cellAt(line, 4)), QColor(0x24, 0x72, 0xC8));
    EXPECT_EQ(emulator.foreground(emulator.cellAt(line, 5)), QColor(0xCC, 0xCC, 0xCC));
    EXPECT_FALSE(emulator.background(emulator.cellAt(line, 5)).isValid()) << "the default background";
}

TEST(VtermEmulator, AWideCharacterTakesTwoCellsAndIsReadOnce)
{
    VtermEmulator emulator;
    emulator.write(QString::fromUtf8("中a"));
    const int line = emulator.scrollbackCount();
    // The wide character fills columns 0 and 1 and `a` column 2, so the cursor ends at 3, and
    // reading three columns gives two characters.
    EXPECT_EQ(emulator.cellAt(line, 0).width, 2);
    EXPECT_EQ(emulator.cursorColumn(), 3);
    EXPECT_EQ(emulator.lineText(line, 0, 3), QString::fromUtf8("中a"));
}

TEST(VtermEmulator, TheScrollBackKeepsTheNewestTenThousandLines)
{
    VtermEmulator emulator;
    // Enough to overflow the ring: with 24 rows and 10000 kept lines, 10025 are written, L0 to
    // L10024. The empty last row makes 10026 lines; less 24 on screen and 10000 kept, 2 are
    // dropped and the oldest left is L2.
    const int written = VtermEmulator::kScrollbackLines + emulator.rows() + 1;
    QString text;
    for (int i = 0; i < written; ++i)
        text += QStringLiteral("L%1\r\n").arg(i);
    emulator.write(text);
    EXPECT_EQ(emulator.scrollbackCount(), VtermEmulator::kScrollbackLines);
    // written + 1 lines were shown (the last is empty); all but the screen's rows went up.
    const int dropped = written + 1 - emulator.rows() - VtermEmulator::kScrollbackLines;
    EXPECT_EQ(emulator.lineText(0, 0, 10).trimmed(), QStringLiteral("L%1").arg(dropped));
    EXPECT_EQ(screenLine(emulator, emulator.rows() - 2), QStringLiteral("L%1").arg(written - 1));
    // Growing the screen takes lines back from the scroll-back.
    emulator.resize(80, 30, 8, 16);
    // Going from 24 to 30 rows takes six lines back. The newest text stays just above the empty
    // last row, now on row 28.
    EXPECT_EQ(emulator.scrollbackCount(), VtermEmulator::kScrollbackLines - 6);
    EXPECT_EQ(screenLine(emulator, 28), QStringLiteral("L%1").arg(written - 1));
}

TEST(VtermEmulator, TheSelectionJoinsWrappedLinesAndDropsTrailingBlanks)
{
    VtermEmulator emulator;
    emulator.resize(10, 5, 8, 16);
    // At ten columns the first line wraps after `9`, so three lines fill four rows. Put in order,
    // the selection runs from column 2 of the first row to column 3 of the last, and that end cell
    // is included: `last` comes out whole.
    emulator.write(QStringLiteral("0123456789abc\r\nxy   \r\nlast"));
    TerminalController controller;
    const int top = emulator.scrollbackCount();
    controller.setSelection({top + 3, 3}, {top, 2}); // either way round
    EXPECT_EQ(controller.selectedText(emulator), QStringLiteral("23456789abc\nxy\nlast"));
    EXPECT_TRUE(controller.isSelected(top + 1, 0));
    EXPECT_FALSE(controller.isSelected(top, 1));
    controller.clearSelection();
    EXPECT_EQ(controller.selectedText(emulator), QString());
}

TEST(VtermEmulator, PastesAreBracketedOnlyWhenThePeerAsked)
{
    VtermEmulator emulator;
    Recorder recorder(emulator);
    // Both kinds of line end become one carriage return, as the Enter key sends.
    emulator.paste(QStringLiteral("a\nb\r\nc"));
    EXPECT_EQ(recorder.sent, QStringLiteral("a\rb\rc"));
    emulator.write(QStringLiteral("\x1b[?2004h"));
    recorder.sent.clear();
    emulator.paste(QStringLiteral("x\ny"));
    EXPECT_EQ(recorder.sent, QStringLiteral("\x1b[200~x\ry\x1b[201~"));
}

TEST(VtermEmulator, AnswersQueriesWhileWritingButNeverTouchesClipboardOrTitle)
{
    VtermEmulator emulator;
    Recorder recorder(emulator);
    emulator.write(QStringLiteral("\x1b[c"));
    EXPECT_TRUE(recorder.sent.startsWith(QStringLiteral("\x1b[?"))) << "the device attributes' answer";
    recorder.sent.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    // OSC 52 asks for a clipboard write and OSC 0 for a new title. Both must be consumed up to
    // their closing BEL without an answer, so that `ok` starts the first row.
    emulator.write(QStringLiteral("\x1b]52;c;aGFja2Vk\x07\x1b]0;peer title\x07ok"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
    EXPECT_TRUE(recorder.sent.isEmpty());
    EXPECT_EQ(screenLine(emulator, 0), QStringLiteral("ok"));
}

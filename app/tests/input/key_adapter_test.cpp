/*
 * Turns Qt key events into the adapter's key records and checks each field: the kind of event, the
 * character, the physical key's HID usage and the logical key. The events are built by one helper
 * that mimics XKB scan codes, and the adapter answers each with a record or with nothing. The
 * cases cover what Qt leaves ambiguous, such as auto-repeat pairs, control characters as text, and
 * modifiers without a side.
 */
#include "native/xkb_key_adapter.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// The scan code gets the XKB offset added, so callers pass plain evdev codes. The keysym travels
// as Qt's native virtual key, and 0 stands for none.
QKeyEvent keyEvent(QEvent::Type type, int key, int evdev, quint32 keysym, const QString& text = {},
                   bool autoRepeat = false)
{
    return QKeyEvent(type, key, Qt::NoModifier, evdev + XkbKeyAdapter::kEvdevOffset, keysym, 0, text,
                     autoRepeat);
}

// Qt reports a held key as a release and a press, both marked as auto-repeat. The release has to
// vanish, or the key would seem to be let go between repeats; the press becomes the repeat.
TEST(KeyAdapter, AutoRepeatPairsBecomeOneRepeat)
{
    const XkbKeyAdapter adapter;
    const auto down = adapter.adapt(keyEvent(QEvent::KeyPress, Qt::Key_A, KEY_A, XKB_KEY_a, "a"));
    const auto repeatRelease =
        adapter.adapt(keyEvent(QEvent::KeyRelease, Qt::Key_A, KEY_A, XKB_KEY_a, "a", true));
    const auto repeatPress =
        adapter.adapt(keyEvent(QEvent::KeyPress, Qt::Key_A, KEY_A, XKB_KEY_a, "a", true));
    const auto up = adapter.adapt(keyEvent(QEvent::KeyRelease, Qt::Key_A, KEY_A, XKB_KEY_a, "a"));

    // Checked first, because the lines below dereference the results.
    ASSERT_TRUE(down && repeatPress && up);
    EXPECT_FALSE(repeatRelease);
    EXPECT_EQ(down->kind, KeyEventKind::down);
    EXPECT_EQ(down->character, "a");
    // The upper half is HID usage page 7, the keyboard, and the lower half is usage 4, the A key.
    EXPECT_EQ(down->physicalUsage, 0x70004u);
    EXPECT_EQ(repeatPress->kind, KeyEventKind::repeat);
    EXPECT_EQ(repeatPress->character, "a");
    EXPECT_EQ(up->kind, KeyEventKind::up);
    EXPECT_EQ(up->character, "") << "key-ups carry no character";
}

TEST(KeyAdapter, ControlCharactersCountAsNone)
{
    const XkbKeyAdapter adapter;
    // Codes below 0x20 and 0x7F are dropped, while the space, 0x20, is kept.
    const struct {
        int key;
        int evdev;
        QString text;
        QString expected;
    } cases[] = {
        {Qt::Key_Return, KEY_ENTER, "\r", ""},
        {Qt::Key_Backspace, KEY_BACKSPACE, "\b", ""},
        {Qt::Key_Delete, KEY_DELETE, QString(QChar(0x7F)), ""},
        {Qt::Key_C, KEY_C, QString(QChar(0x03)), ""}, // Control+C
        {Qt::Key_Space, KEY_SPACE, " ", " "},
        {Qt::Key_A, KEY_A, "A", "A"},
    };
    for (const auto& c : cases) {
        const auto info = adapter.adapt(keyEvent(QEvent::KeyPress, c.key, c.evdev, 0, c.text));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->character, c.expected) << c.evdev;
    }
}

TEST(KeyAdapter, ModifierSidesWithAndWithoutKeysyms)
{
    const XkbKeyAdapter adapter;
    // Qt has one code for both Shift keys, so the side comes from the keysym or, without one, from
    // the physical key. A keysym also overrules Qt's key: Key_Meta with Super_L counts as super,
    // with Meta_L as metaLeft.
    const struct {
        int key;
        int evdev;
        quint32 keysym;
        LogicalKey expected;
    } cases[] = {
        {Qt::Key_Shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L, LogicalKey::shiftLeft},
        {Qt::Key_Shift, KEY_RIGHTSHIFT, XKB_KEY_Shift_R, LogicalKey::shiftRight},
        {Qt::Key_Control, KEY_RIGHTCTRL, XKB_KEY_Control_R, LogicalKey::controlRight},
        {Qt::Key_AltGr, KEY_RIGHTALT, XKB_KEY_ISO_Level3_Shift, LogicalKey::altRight},
        {Qt::Key_Meta, KEY_LEFTMETA, XKB_KEY_Super_L, LogicalKey::super},
        {Qt::Key_Meta, KEY_LEFTMETA, XKB_KEY_Meta_L, LogicalKey::metaLeft},
        // No keysym: the side of the physical key.
        {Qt::Key_Shift, KEY_RIGHTSHIFT, 0, LogicalKey::shiftRight},
        {Qt::Key_Shift, KEY_LEFTSHIFT, 0, LogicalKey::shiftLeft},
        {Qt::Key_Control, KEY_RIGHTCTRL, 0, LogicalKey::controlRight},
        {Qt::Key_Alt, KEY_RIGHTALT, 0, LogicalKey::altRight},
        {Qt::Key_Alt, KEY_LEFTALT, 0, LogicalKey::altLeft},
        {Qt::Key_Meta, KEY_RIGHTMETA, 0, LogicalKey::metaRight},
        {Qt::Key_Super_L, KEY_LEFTMETA, 0, LogicalKey::super},
        {Qt::Key_A, KEY_A, XKB_KEY_a, LogicalKey::other},
    };
    for (const auto& c : cases) {
        const auto info = adapter.adapt(keyEvent(QEvent::KeyPress, c.key, c.evdev, c.keysym));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->logicalKey, c.expected) << c.evdev << " " << c.keysym;
    }
}

TEST(KeyAdapter, KeyWithoutUsageKeepsItsCharacter)
{
    const XkbKeyAdapter adapter;
    const auto unknown = adapter.adapt(keyEvent(QEvent::KeyPress, Qt::Key_unknown, KEY_BRIGHTNESSUP, 0, "x"));
    // A key without a usage still yields a record, with usage 0, so its text is not lost.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->physicalUsage, 0u);
    EXPECT_EQ(unknown->character, "x");
    // A synthesised event without a scan code.
    const auto synthesised = adapter.adapt(QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b"));
    // This constructor leaves the native scan code at 0, so there is no physical key to look up.
    ASSERT_TRUE(synthesised);
    EXPECT_EQ(synthesised->physicalUsage, 0u);
}

} // namespace

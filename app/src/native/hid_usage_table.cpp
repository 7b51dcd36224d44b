/*
 * Translates evdev key codes to keyboard usages through one constant table, which fromEvdev
 * searches and entries exposes whole for other uses such as the reverse lookup. Each code and each
 * usage occurs once, and a new row has to keep that, or one direction would become ambiguous. Rows
 * ascend by usage ID, so a new one belongs at its usage's place rather than at the end.
 */
#include "native/hid_usage_table.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

namespace {

// Being constexpr, it lets the whole table be built at compile time.
constexpr uint32_t k(uint32_t id)
{
    // The page goes above the 16 bits of the ID: k(0x04) is 0x00070004. The ID is not masked, so
    // it must stay below 0x10000 or it would alter the page bits.
    return (HidUsageTable::kKeyboardPage << 16) | id;
}

// Written from the usage names of the Keyboard/Keypad page; one evdev code per usage, so the
// table can be read both ways.
constexpr std::array kTable = std::to_array<std::pair<int, uint32_t>>({
    {KEY_A, k(0x04)},
    {KEY_B, k(0x05)},
    {KEY_C, k(0x06)},
    {KEY_D, k(0x07)},
    {KEY_E, k(0x08)},
    {KEY_F, k(0x09)},
    {KEY_G, k(0x0A)},
    {KEY_H, k(0x0B)},
    {KEY_I, k(0x0C)},
    {KEY_J, k(0x0D)},
    {KEY_K, k(0x0E)},
    {KEY_L, k(0x0F)},
    {KEY_M, k(0x10)},
    {KEY_N, k(0x11)},
    {KEY_O, k(0x12)},
    {KEY_P, k(0x13)},
    {KEY_Q, k(0x14)},
    {KEY_R, k(0x15)},
    {KEY_S, k(0x16)},
    {KEY_T, k(0x17)},
    {KEY_U, k(0x18)},
    {KEY_V, k(0x19)},
    {KEY_W, k(0x1A)},
    {KEY_X, k(0x1B)},
    {KEY_Y, k(0x1C)},
    {KEY_Z, k(0x1D)},
    {KEY_1, k(0x1E)},
    {KEY_2, k(0x1F)},
    {KEY_3, k(0x20)},
    {KEY_4, k(0x21)},
    {KEY_5, k(0x22)},
    {KEY_6, k(0x23)},
    {KEY_7, k(0x24)},
    {KEY_8, k(0x25)},
    {KEY_9, k(0x26)},
    {KEY_0, k(0x27)},
    {KEY_ENTER, k(0x28)},
    {KEY_ESC, k(0x29)},
    {KEY_BACKSPACE, k(0x2A)},
    {KEY_TAB, k(0x2B)},
    {KEY_SPACE, k(0x2C)},
    {KEY_MINUS, k(0x2D)},
    {KEY_EQUAL, k(0x2E)},
    {KEY_LEFTBRACE, k(0x2F)},
    {KEY_RIGHTBRACE, k(0x30)},
    // The kernel gives the US backslash and the non-US hash key one code; it is the first of them.
    {KEY_BACKSLASH, k(0x31)},
    {KEY_SEMICOLON, k(0x33)},
    {KEY_APOSTROPHE, k(0x34)},
    {KEY_GRAVE, k(0x35)},
    {KEY_COMMA, k(0x36)},
    {KEY_DOT, k(0x37)},
    {KEY_SLASH, k(0x38)},
    {KEY_CAPSLOCK, k(0x39)},
    {KEY_F1, k(0x3A)},
    {KEY_F2, k(0x3B)},
    {KEY_F3, k(0x3C)},
    {KEY_F4, k(0x3D)},
    {KEY_F5, k(0x3E)},
    {KEY_F6, k(0x3F)},
    {KEY_F7, k(0x40)},
    {KEY_F8, k(0x41)},
    {KEY_F9, k(0x42)},
    {KEY_F10, k(0x43)},
    {KEY_F11, k(0x44)},
    {KEY_F12, k(0x45)},
    {KEY_SYSRQ, k(0x46)}, // Print Screen
    {KEY_SCROLLLOCK, k(0x47)},
    {KEY_PAUSE, k(0x48)},
    {KEY_INSERT, k(0x49)},
    {KEY_HOME, k(0x4A)},
    {KEY_PAGEUP, k(0x4B)},
    {KEY_DELETE, k(0x4C)},
    {KEY_END, k(0x4D)},
    {KEY_PAGEDOWN, k(0x4E)},
    {KEY_RIGHT, k(0x4F)},
    {KEY_LEFT, k(0x50)},
    {KEY_DOWN, k(0x51)},
    {KEY_UP, k(0x52)},
    {KEY_NUMLOCK, k(0x53)},
    {KEY_KPSLASH, k(0x54)},
    {KEY_KPASTERISK, k(0x55)},
    {KEY_KPMINUS, k(0x56)},
    {KEY_KPPLUS, k(0x57)},
    {KEY_KPENTER, k(0x58)},
    {KEY_KP1, k(0x59)},
    {KEY_KP2, k(0x5A)},
    {KEY_KP3, k(0x5B)},
    {KEY_KP4, k(0x5C)},
    {KEY_KP5, k(0x5D)},
    {KEY_KP6, k(0x5E)},
    {KEY_KP7, k(0x5F)},
    {KEY_KP8, k(0x60)},
    {KEY_KP9, k(0x61)},
    {KEY_KP0, k(0x62)},
    {KEY_KPDOT, k(0x63)},
    {KEY_102ND, k(0x64)},   // the non-US backslash beside left Shift
    {KEY_COMPOSE, k(0x65)}, // Application (the context-menu key)
    {KEY_POWER, k(0x66)},
    {KEY_KPEQUAL, k(0x67)},
    {KEY_F13, k(0x68)},
    {KEY_F14, k(0x69)},
    {KEY_F15, k(0x6A)},
    {KEY_F16, k(0x6B)},
    {KEY_F17, k(0x6C)},
    {KEY_F18, k(0x6D)},
    {KEY_F19, k(0x6E)},
    {KEY_F20, k(0x6F)},
    {KEY_F21, k(0x70)},
    {KEY_F22, k(0x71)},
    {KEY_F23, k(0x72)},
    {KEY_F24, k(0x73)},
    {KEY_HELP, k(0x75)},
    {KEY_MENU, k(0x76)},
    {KEY_SELECT, k(0x77)},
    {KEY_STOP, k(0x78)},
    {KEY_AGAIN, k(0x79)},
    {KEY_UNDO, k(0x7A)},
    {KEY_CUT, k(0x7B)},
    {KEY_COPY, k(0x7C)},
    {KEY_PASTE, k(0x7D)},
    {KEY_FIND, k(0x7E)},
    {KEY_MUTE, k(0x7F)},
    {KEY_VOLUMEUP, k(0x80)},
    {KEY_VOLUMEDOWN, k(0x81)},
    {KEY_KPCOMMA, k(0x85)},
    {KEY_RO, k(0x87)},               // International1
    {KEY_KATAKANAHIRAGANA, k(0x88)}, // International2
    {KEY_YEN, k(0x89)},              // International3
    {KEY_HENKAN, k(0x8A)},           // International4
    {KEY_MUHENKAN, k(0x8B)},         // International5
    {KEY_KPJPCOMMA, k(0x8C)},        // International6
    {KEY_HANGEUL, k(0x90)},          // LANG1
    {KEY_HANJA, k(0x91)},            // LANG2
    {KEY_KATAKANA, k(0x92)},         // LANG3
    {KEY_HIRAGANA, k(0x93)},         // LANG4
    {KEY_ZENKAKUHANKAKU, k(0x94)},   // LANG5
    {KEY_ALTERASE, k(0x99)},
    {KEY_CANCEL, k(0x9B)},
    {KEY_CLEAR, k(0x9C)},
    {KEY_PROPS, k(0xA3)}, // CrSel/Props
    {KEY_KPLEFTPAREN, k(0xB6)},
    {KEY_KPRIGHTPAREN, k(0xB7)},
    {KEY_KPPLUSMINUS, k(0xD7)},
    {KEY_LEFTCTRL, k(0xE0)},
    {KEY_LEFTSHIFT, k(0xE1)},
    {KEY_LEFTALT, k(0xE2)},
    {KEY_LEFTMETA, k(0xE3)},
    {KEY_RIGHTCTRL, k(0xE4)},
    {KEY_RIGHTSHIFT, k(0xE5)},
    {KEY_RIGHTALT, k(0xE6)},
    {KEY_RIGHTMETA, k(0xE7)},
});

} // namespace

// Expects the kernel's own code, not an X11 or XKB keycode, which is higher by 8. The A key is
// evdev 30 and X11 38; passing 38 unchanged would find KEY_L and return 0x0007000F instead of
// 0x00070004.
uint32_t HidUsageTable::fromEvdev(int code)
{
    // A linear scan, because the rows are not sorted by evdev code: the first three, KEY_A, KEY_B
    // and KEY_C, are 30, 48 and 46. A binary search on the code would miss keys.
    const auto it =
        std::find_if(kTable.begin(), kTable.end(), [code](const auto& e) { return e.first == code; });
    // Zero cannot be mistaken for a key, since every row carries page 0x07 in its high bits. Code
    // 0, KEY_RESERVED, has no row and also ends here.
    return it != kTable.end() ? it->second : 0;
}

// Read backwards, a usage leads to a single evdev code: 0x00070028 belongs to KEY_ENTER alone.
// Usages without a row, such as ID 0x32, are simply not found, so a reverse lookup must allow for
// a miss.
std::span<const std::pair<int, uint32_t>> HidUsageTable::entries()
{
    // The span views the constant table itself and copies nothing. The table has static storage,
    // so the span stays valid for the whole run of the program.
    return kTable;
}

/*
 * Reads two things from a Qt key event: the physical key, as a usage looked up from its evdev
 * code, and the modifier it stands for, told by its keysym. Keysyms other than the listed
 * modifiers give no logical key.
 */
#include "native/xkb_key_adapter.h"

#include "native/hid_usage_table.h"

#include <QKeyEvent>

#include <xkbcommon/xkbcommon-keysyms.h>

uint32_t XkbKeyAdapter::physicalUsage(const QKeyEvent& event) const
{
    const quint32 scanCode = event.nativeScanCode();
    // The check keeps the unsigned subtraction from wrapping: scan code 38 becomes evdev 30, while
    // anything below 8 yields 0.
    return scanCode >= kEvdevOffset ? HidUsageTable::fromEvdev(static_cast<int>(scanCode - kEvdevOffset)) : 0;
}

std::optional<LogicalKey> XkbKeyAdapter::nativeLogicalKey(const QKeyEvent& event) const
{
    switch (event.nativeVirtualKey()) {
    case XKB_KEY_Shift_L:
        return LogicalKey::shiftLeft;
    case XKB_KEY_Shift_R:
        return LogicalKey::shiftRight;
    case XKB_KEY_Control_L:
        return LogicalKey::controlLeft;
    case XKB_KEY_Control_R:
        return LogicalKey::controlRight;
    case XKB_KEY_Alt_L:
        return LogicalKey::altLeft;
    case XKB_KEY_Alt_R:
    // Layouts with a third level give the right Alt key this keysym.
    case XKB_KEY_ISO_Level3_Shift:
        return LogicalKey::altRight;
    case XKB_KEY_Meta_L:
        return LogicalKey::metaLeft;
    case XKB_KEY_Meta_R:
        return LogicalKey::metaRight;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
        return LogicalKey::super;
    default:
        return std::nullopt;
    }
}

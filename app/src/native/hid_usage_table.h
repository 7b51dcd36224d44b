// Physical keys as USB HID usages of the Keyboard/Keypad page, from the kernel's evdev key codes.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

class HidUsageTable {
public:
    static constexpr uint32_t kKeyboardPage = 0x07;

    // The usage (page in the high 16 bits, usage ID in the low 16 bits) of an evdev key code; 0 for a
    // code without one.
    static uint32_t fromEvdev(int code);
    // Every (evdev code, usage) pair of the table, in usage order.
    static std::span<const std::pair<int, uint32_t>> entries();
};

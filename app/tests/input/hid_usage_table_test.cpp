/*
 * Checks the mapping from Linux key codes to USB HID usages with known pairs, with a walk over the
 * whole table and with codes that have no usage. A usage holds its page in the upper 16 bits and
 * the ID in the lower 16: KEY_A gives 0x70004, page 7 and ID 4.
 */
#include "native/hid_usage_table.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <set>

namespace {

// The usage IDs the Keyboard/Keypad page defines (the rest are reserved).
bool definedOnKeyboardPage(uint32_t id)
{
    return (id >= 0x04 && id <= 0xA4) || (id >= 0xB0 && id <= 0xDD) || (id >= 0xE0 && id <= 0xE7);
}

TEST(HidUsageTable, SpotChecks)
{
    const struct {
        int code;
        uint32_t usage;
    } cases[] = {
        {KEY_A, 0x70004},         {KEY_ENTER, 0x70028},  {KEY_KP1, 0x70059},     {KEY_RIGHTALT, 0x700E6},
        {KEY_LEFTMETA, 0x700E3},  {KEY_HENKAN, 0x7008A}, {KEY_0, 0x70027},       {KEY_102ND, 0x70064},
        {KEY_RIGHTMETA, 0x700E7}, {KEY_F24, 0x70073},    {KEY_KPENTER, 0x70058}, {KEY_SYSRQ, 0x70046},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HidUsageTable::fromEvdev(c.code), c.usage) << c.code;
}

TEST(HidUsageTable, EveryUsageIsDistinctAndDefinedOnTheKeyboardPage)
{
    // insert() reports false for a value already in the set, so a duplicate usage or code fails at
    // the entry that repeats it.
    std::set<uint32_t> usages;
    std::set<int> codes;
    for (const auto& [code, usage] : HidUsageTable::entries()) {
        EXPECT_EQ(usage >> 16, HidUsageTable::kKeyboardPage) << code;
        EXPECT_TRUE(definedOnKeyboardPage(usage & 0xFFFF)) << std::hex << usage;
        EXPECT_TRUE(usages.insert(usage).second) << "usage twice: " << std::hex << usage;
        EXPECT_TRUE(codes.insert(code).second) << "code twice: " << code;
        EXPECT_EQ(HidUsageTable::fromEvdev(code), usage);
    }
    // The loop would pass on an empty table; this demands at least 141 entries.
    EXPECT_GT(usages.size(), 140u);
}

TEST(HidUsageTable, UnknownCodesHaveNoUsage)
{
    // The last two lie below and far above the evdev range, and must give 0 as well.
    for (int code : {KEY_RESERVED, KEY_PLAYPAUSE, KEY_BRIGHTNESSUP, -1, 100000})
        EXPECT_EQ(HidUsageTable::fromEvdev(code), 0u) << code;
}

} // namespace

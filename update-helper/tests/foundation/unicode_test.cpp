/*
 * Checks that utf16_length counts the UTF-16 units a UTF-8 text needs, and returns no count at all
 * when the text is ill-formed.
 */
#include "vesk_update_unicode.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Utf16Length, CountsUnitsAndRefusesIllFormedUtf8) {
    const struct {
        const char* name;
        std::string_view text;
        // nullopt means refused; zero is a real answer, given for empty text.
        std::optional<std::size_t> units;
    } rows[] = {
        {"ascii", "abc", 3},
        {"two-byte", "\xc3\xa9", 1},
        {"three-byte", "\xe2\x80\x83", 1},
        {"four-byte-is-a-pair", "\xf0\x9f\x98\x80", 2},
        {"empty", "", 0},
        {"overlong-slash", "\xc0\xaf", std::nullopt},
        {"overlong-three-byte", "\xe0\x80\xaf", std::nullopt},
        {"surrogate", "\xed\xa0\x80", std::nullopt},
        {"above-max", "\xf4\x90\x80\x80", std::nullopt},
        {"truncated", "\xe2\x80", std::nullopt},
        {"lone-continuation", "\x80", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Characters above U+FFFF need a surrogate pair, so the four bytes f0 9f 98 80 count as 2.
        EXPECT_EQ(utf16_length(row.text), row.units);
    }
}

} // namespace
} // namespace vesk

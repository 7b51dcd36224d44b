/*
 * Checks the strict Base64 decoder against a table of texts, each paired with the bytes it must
 * give or with nullopt when it must be refused, and then checks that encoded bytes decode to
 * themselves.
 */
#include "vesk_update_base64.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct Base64Case {
    const char* name;
    const char* text;
    // An empty string here is a successful decode to zero bytes, which differs from nullopt, a
    // refusal.
    std::optional<std::string> decoded;

    friend void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }
};

class StrictBase64 : public testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesOnlyCanonicalPaddedText) {
    const Base64Case& c = GetParam();
    const auto out = decode_base64_strict(c.text);
    // This must stop the test on a mismatch, because the comparison below dereferences the
    // expected value.
    ASSERT_EQ(out.has_value(), c.decoded.has_value());
    if (out) {
        EXPECT_EQ(std::string(out->begin(), out->end()), *c.decoded);
    }
}

// In "YQ==" the "Q" is 16, binary 010000, and its last four bits are unused. "YR==" sets one of
// them (17, binary 010001) and would give the same "a", so accepting it would allow two texts for
// one value.
INSTANTIATE_TEST_SUITE_P(
    Rows, StrictBase64,
    testing::Values(
        Base64Case{"empty", "", std::string()}, Base64Case{"full_quantum", "YWJj", std::string("abc")},
        Base64Case{"one_pad", "YWI=", std::string("ab")}, Base64Case{"two_pads", "YQ==", std::string("a")},
        Base64Case{"plus_slash", "+/+/", std::string("\xfb\xff\xbf", 3)},
        Base64Case{"missing_padding", "YQ", std::nullopt}, Base64Case{"missing_one_pad", "YWI", std::nullopt},
        Base64Case{"unused_bits_set", "YR==", std::nullopt},
        Base64Case{"unused_bits_set_one_pad", "YWJ=", std::nullopt},
        Base64Case{"line_break", "YWJj\nYWJj", std::nullopt},
        Base64Case{"trailing_newline", "YWJj\n", std::nullopt}, Base64Case{"space", "YW Jj", std::nullopt},
        Base64Case{"url_alphabet", "-_-_", std::nullopt}, Base64Case{"extra_padding", "YQ===", std::nullopt},
        Base64Case{"padding_inside", "YQ==YWJj", std::nullopt},
        Base64Case{"padding_only", "====", std::nullopt},
        // The decoder alone would read each of these bytes as "/".
        Base64Case{"high_bytes_for_slashes", "+/\xff\xff", std::nullopt},
        Base64Case{"utf8_y_diaeresis_for_slashes", "YW\xc3\xbf", std::nullopt}),
    [](const testing::TestParamInfo<Base64Case>& info) { return std::string(info.param.name); });

TEST(StrictBase64, EncodesWhatItDecodes) {
    // The length is given because the first byte is zero and would otherwise end the string: 4
    // bytes plus 8 for " payload" make 12.
    const std::string bytes("\x00\x01\xfe\xff payload", 12);
    const std::string text =
        encode_base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const auto back = decode_base64_strict(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
}

} // namespace
} // namespace vesk

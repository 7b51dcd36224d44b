// Reading UTF-8 one code point at a time, and the UTF-16 length the Windows calls measure in.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk {

struct CodePoint {
    char32_t value;
    std::size_t length; // bytes
};

// The code point that starts at text[at]; nothing when the bytes there are not a well-formed
// UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF included).
std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t at);

// The number of code points of text; nothing when it is not well-formed UTF-8.
std::optional<std::size_t> utf8_code_points(std::string_view text);

// The number of UTF-16 units of text; nothing when it is not well-formed UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

} // namespace vesk

// UTF-8 well-formedness and code point counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk {

// The number of code points, or nothing when text is not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
std::optional<std::size_t> utf8_code_points(std::string_view text);

} // namespace vesk

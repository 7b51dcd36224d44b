/*
 * Counts code points with ICU's U8_NEXT, which yields a negative value for ill-formed input.
 */
#include "vesk_update_utf8.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace vesk {

std::optional<std::size_t> utf8_code_points(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // ICU's offsets are 32-bit, so longer text is refused, not cut short.
    if (static_cast<std::size_t>(length) != text.size())
        return std::nullopt;
    std::size_t count = 0;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return std::nullopt;
        ++count;
    }
    return count;
}

} // namespace vesk

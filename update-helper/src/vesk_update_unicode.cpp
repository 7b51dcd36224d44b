/*
 * Decodes UTF-8 strictly; both counting functions step through text by the length decode_utf8_at
 * returns and give up at the first malformed sequence.
 */
#include "vesk_update_unicode.h"

namespace vesk {

std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t at) {
    // Reads without a bounds check, so at must be less than text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = value << 6 | (next & 0x3F);
    }
    // Indexed by sequence length. C0 80 decodes to 0, below the 0x80 that two bytes need, and is
    // refused as overlong.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

std::optional<std::size_t> utf8_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const auto c = decode_utf8_at(text, at);
        if (!c)
            return std::nullopt;
        at += c->length;
    }
    return count;
}

std::optional<std::size_t> utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = decode_utf8_at(text, at);
        if (!c)
            return std::nullopt;
        // U+1F600 takes four bytes here but two UTF-16 units.
        units += c->value >= 0x10000 ? 2 : 1;
        at += c->length;
    }
    return units;
}

} // namespace vesk

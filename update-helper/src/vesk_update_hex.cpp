/*
 * Each byte indexes the digit table twice, first by its high four bits, then its low: 0x3c gives
 * "3c".
 */
#include "vesk_update_hex.h"

namespace vesk {

std::string hex_string(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace vesk

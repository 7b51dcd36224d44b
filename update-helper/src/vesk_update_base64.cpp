#include "vesk_update_base64.h"

#include <sodium.h>

namespace vesk {
namespace {

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Only alphabet characters, then at most two "=" at the very end. The decoder below is not left
// to judge the characters: it reads each byte 0x80-0xFF as a "/".
bool alphabet_only(std::string_view text) {
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == '=') {
            ++padding;
        } else if (padding != 0 || !in_alphabet(c)) {
            return false;
        }
    }
    return padding <= 2;
}

} // namespace

std::optional<std::vector<unsigned char>> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0 || !alphabet_only(text))
        return std::nullopt;
    if (text.empty())
        return std::vector<unsigned char>();
    std::vector<unsigned char> out(text.size() / 4 * 3);
    std::size_t written = 0;
    // No ignore set and no end pointer: any character outside the alphabet, white space included,
    // fails the whole decode; the original variant requires the padding and zero unused bits.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

std::string encode_base64(const unsigned char* data, std::size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // drop the terminating NUL
    return out;
}

} // namespace vesk

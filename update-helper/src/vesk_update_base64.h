// Strict standard Base64 (RFC 4648 section 4): padding required, no white space, unused bits zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The decoded bytes, or nothing when the text breaks any of the rules above.
std::optional<std::vector<unsigned char>> decode_base64_strict(std::string_view text);

std::string encode_base64(const unsigned char* data, std::size_t size);

} // namespace vesk

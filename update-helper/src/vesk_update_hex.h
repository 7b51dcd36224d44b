// Lower-case hexadecimal text: transaction ids, SHA-256 digests, nonces.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace vesk {

// Two lower-case digits a byte, most significant first, no separators.
std::string hex_string(std::span<const unsigned char> bytes);

} // namespace vesk

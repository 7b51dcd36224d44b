// Bytes from the cryptography library's random source (nonces, transaction ids, file names). The
// library is initialised once at start-up; there is no failure.
#pragma once

#include <cstddef>
#include <vector>

namespace vesk {

std::vector<unsigned char> random_bytes(std::size_t count);

} // namespace vesk

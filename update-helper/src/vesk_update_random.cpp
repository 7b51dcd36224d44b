/*
 * Sizes a vector to the count, then lets libsodium overwrite its bytes.
 */
#include "vesk_update_random.h"

#include <sodium.h>

namespace vesk {

std::vector<unsigned char> random_bytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

} // namespace vesk

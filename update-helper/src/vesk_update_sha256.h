// Incremental SHA-256 with the digest as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sodium.h>

namespace vesk {

class Sha256 {
public:
    Sha256() { crypto_hash_sha256_init(&m_state); }
    void update(const void* data, std::size_t size) {
        crypto_hash_sha256_update(&m_state, static_cast<const unsigned char*>(data), size);
    }
    // 64 lower-case hex digits; the object is spent afterwards.
    std::string hex();

private:
    crypto_hash_sha256_state m_state;
};

std::string sha256_hex(std::string_view bytes);

} // namespace vesk

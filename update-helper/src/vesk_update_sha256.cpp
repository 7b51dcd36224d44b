#include "vesk_update_sha256.h"

#include "vesk_update_hex.h"

namespace vesk {

std::string Sha256::hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&m_state, digest);
    return hex_string(digest);
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex();
}

} // namespace vesk

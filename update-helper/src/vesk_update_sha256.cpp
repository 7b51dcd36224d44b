/*
 * Wraps an OpenSSL digest context that is set up on construction, fed by update in pieces of any
 * size, and finished once by hex.
 */
#include "vesk_update_sha256.h"

#include "vesk_update_hex.h"

#include <openssl/evp.h>

#include <span>
#include <stdexcept>

namespace vesk {

void Sha256::ContextFree::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    // OpenSSL returns 1 on success, so anything else throws and no half-prepared object comes into
    // being.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

// Moving hands over the context; the source has none left and must be assigned anew before it
// hashes again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(m_context.get(), data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The 32 digest bytes become 64 hex digits.
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1 || length != 32)
        throw std::runtime_error("SHA-256 final failed");
    return hex_string(std::span<const unsigned char>(digest, length));
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex();
}

} // namespace vesk

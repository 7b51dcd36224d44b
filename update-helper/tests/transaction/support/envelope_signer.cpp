/*
 * Turns manifest fields into the signed JSON text of an update manifest. Fields are filled with
 * matching values, written as compact JSON in a fixed key order, and that exact text is signed
 * with Ed25519 and wrapped beside its signature. A test can change the fields, the payload text or
 * the seed between these steps.
 */
#include "support/envelope_signer.h"

#include <stdexcept>

#include <sodium.h>

#include "vesk_update_base64.h"
#include "vesk_update_build_values.h"

namespace vesk::test {

ManifestFields manifest_for(std::uint64_t now, std::uint64_t size, std::string sha256, std::string version) {
    ManifestFields f;
    // The parameter is moved from here, so the addresses below must be built from f.version.
    // Schema, channel, platform and notes keep their struct defaults.
    f.version = std::move(version);
    f.published = now;
    f.expires = now + 86400;
    f.size = size;
    f.sha256 = std::move(sha256);
    f.url = std::string(update_origin()) + "/downloads/Veskara-" + f.version + ".zip";
    f.source_url = std::string(update_origin()) + "/downloads/Veskara-" + f.version + "-source.zip";
    return f;
}

nlohmann::ordered_json manifest_json(const ManifestFields& f) {
    // ordered_json keeps insertion order, so the order of these lines is the order of the signed
    // bytes.
    nlohmann::ordered_json j;
    j["schema"] = f.schema;
    j["channel"] = f.channel;
    j["platform"] = f.platform;
    j["version"] = f.version;
    j["published"] = f.published;
    j["expires"] = f.expires;
    j["size"] = f.size;
    j["sha256"] = f.sha256;
    j["url"] = f.url;
    j["source_url"] = f.source_url;
    j["notes"] = f.notes;
    return j;
}

std::string sign_envelope(std::string_view payload, const std::array<unsigned char, 32>& seed) {
    // sodium_init returns 1 when the library is already set up, so repeated calls pass.
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed.data());
    unsigned char sig[crypto_sign_BYTES];
    // The signature covers the raw payload bytes, not their Base64 text.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         sk);
    sodium_memzero(sk, sizeof sk);
    nlohmann::ordered_json env;
    env["payload"] = encode_base64(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    env["signature"] = encode_base64(sig, sizeof sig);
    return env.dump();
}

std::string signed_manifest(const ManifestFields& fields) {
    return sign_envelope(manifest_json(fields).dump());
}

} // namespace vesk::test

// Builds manifests and signs envelopes for tests. Test code only: nothing that signs is linked
// into the product.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/test_keys.h"

namespace vesk::test {

// The fields of a manifest as a test wants them; manifest_for() fills a valid one.
struct ManifestFields {
    std::uint64_t schema = 1;
    std::string channel = "stable";
    std::string platform = "windows-x64";
    std::string version = "1.5.7";
    std::uint64_t published = 0;
    std::uint64_t expires = 0;
    std::uint64_t size = 1;
    std::string sha256 = std::string(64, 'a');
    std::string url;
    std::string source_url;
    std::string notes = "Fixes.";
};

// A valid manifest for the given time, package size and digest, with the build's addresses.
ManifestFields manifest_for(std::uint64_t now, std::uint64_t size, std::string sha256,
                            std::string version = "1.5.7");

nlohmann::ordered_json manifest_json(const ManifestFields& fields);

// {"payload": Base64(payload), "signature": Base64(Ed25519(seed, payload))}
std::string sign_envelope(std::string_view payload,
                          const std::array<unsigned char, 32>& seed = test_key_seed);
std::string signed_manifest(const ManifestFields& fields);

} // namespace vesk::test

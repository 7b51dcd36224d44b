// The signed update envelope and its manifest, the built-in trust key, and their verification.
#pragma once

#include "vesk_update_error.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

inline constexpr std::size_t max_envelope_size = 32768;
inline constexpr std::uint64_t max_package_size = 536870912;   // 512 MiB
inline constexpr std::uint64_t max_manifest_lifetime = 604800; // seven days, in seconds
inline constexpr std::size_t max_notes_code_points = 4000;
inline constexpr std::size_t trust_key_size = 32;
inline constexpr std::size_t signature_size = 64;

// Both members are standard Base64: the manifest's exact bytes, and the Ed25519 signature over
// those bytes.
struct Envelope {
    std::string payload;
    std::string signature;
};

// Members in the order a writer emits them.
struct Manifest {
    std::uint32_t schema = 0;
    std::string channel;
    std::string platform;
    std::string version;
    std::uint64_t published = 0; // Unix seconds
    std::uint64_t expires = 0;   // Unix seconds
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    std::string source_url;
    std::string notes;
};

// Checks in a fixed order and returns the first failing check's word. Pure: reads no file and
// no clock. now is Unix seconds.
Result<Manifest> verify_manifest(std::string_view envelope_text, std::span<const unsigned char> trust_key,
                                 std::uint64_t now, std::string_view installed_version);

// The stored key text trimmed of white space and decoded ("trust-key").
Result<std::vector<unsigned char>> decode_trust_key(std::string_view text);

// The system clock in whole seconds since 1970 ("clock" before it).
Result<std::uint64_t> current_unix_time();

} // namespace vesk

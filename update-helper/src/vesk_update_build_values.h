// Values fixed by the build (CMake cache variables VESKARA_UPDATE_TRUST_KEY,
// VESKARA_HELPER_VERSION and VESKARA_UPDATE_ORIGIN). Test builds carry the test trust key.
#pragma once

#include <string_view>

namespace vesk {

// The maker's Ed25519 public key: 44 characters of standard Base64 followed by "\r\n".
std::string_view trust_key_text();

// The helper's own version, "1.5.6" unless the build says otherwise. Compiled into each program
// rather than the libraries (vesk_update_helper_version.cpp), so that a test program can be built
// with another version from the same libraries.
std::string_view helper_version();

// The maker's download origin: scheme and host, no trailing slash.
std::string_view update_origin();

// The host service's name, the same everywhere it is needed.
std::string_view host_service_name();

} // namespace vesk

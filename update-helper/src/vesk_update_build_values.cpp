/*
 * Hands out the values the build passes in as macros, and the service name, as views of string
 * literals.
 */
#include "vesk_update_build_values.h"

namespace vesk {

// The size counts the terminating NUL: 44 + 1 = 45.
static_assert(sizeof(VESKARA_UPDATE_TRUST_KEY) == 45, "the trust key is 44 characters of Base64");

std::string_view trust_key_text() {
    return VESKARA_UPDATE_TRUST_KEY "\r\n";
}

std::string_view update_origin() {
    return VESKARA_UPDATE_ORIGIN;
}

std::string_view host_service_name() {
    return "Tavrix";
}

} // namespace vesk

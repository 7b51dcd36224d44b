// Compiled into every program that links the helper's libraries. VESKARA_PROGRAM_HELPER_VERSION
// gives one program another version; the others carry the build's VESKARA_HELPER_VERSION.
#include "vesk_update_build_values.h"

#ifndef VESKARA_PROGRAM_HELPER_VERSION
#define VESKARA_PROGRAM_HELPER_VERSION VESKARA_HELPER_VERSION_DEFAULT
#endif

namespace vesk {

std::string_view helper_version() {
    return VESKARA_PROGRAM_HELPER_VERSION;
}

} // namespace vesk

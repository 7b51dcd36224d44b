/*
 * Compares the effective user id, not the real one, with root's 0.
 */
#include "platform/elevation.h"

#include <unistd.h>

namespace vesk::platform {

bool is_elevated() {
    return ::geteuid() == 0;
}

} // namespace vesk::platform

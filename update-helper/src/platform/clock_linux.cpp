#include "platform/clock.h"

#include "platform/test_hooks.h"

namespace vesk::platform {

std::chrono::system_clock::time_point system_now() {
    if (const auto injected = injected_clock())
        return *injected;
    return std::chrono::system_clock::now();
}

} // namespace vesk::platform

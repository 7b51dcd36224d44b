/*
 * Each function asks the test hooks first and uses the standard library's real time only when they
 * supply none.
 */
#include "platform/clock.h"

#include "platform/test_hooks.h"

#include <thread>

namespace vesk::platform {

std::chrono::system_clock::time_point system_now() {
    if (const auto injected = injected_clock())
        return *injected;
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point steady_now() {
    if (const auto manual = manual_clock())
        return std::chrono::steady_clock::time_point(*manual);
    return std::chrono::steady_clock::now();
}

void sleep_for(std::chrono::milliseconds length) {
    // A true result means the manual clock has already moved on by length, so really sleeping as
    // well would only delay the caller.
    if (!advance_manual_waits(length))
        std::this_thread::sleep_for(length);
}

} // namespace vesk::platform

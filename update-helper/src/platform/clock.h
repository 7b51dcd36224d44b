// The wall clock, injectable in test builds (VESKARA_TEST_CLOCK).
#pragma once

#include <chrono>

namespace vesk::platform {

// The current time; may lie before 1970 when the system (or a test) says so.
std::chrono::system_clock::time_point system_now();

} // namespace vesk::platform

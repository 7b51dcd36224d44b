// The wall clock, injectable in test builds (VESKARA_TEST_CLOCK), and the monotonic clock with the
// sleeps measured against it, which test builds can make manual (VESKARA_TEST_MANUAL_WAITS).
#pragma once

#include <chrono>

namespace vesk::platform {

// The current time; may lie before 1970 when the system (or a test) says so.
std::chrono::system_clock::time_point system_now();

// The monotonic clock of bounded waits, and a sleep on it. With manual waits a sleep takes no
// time and moves this process's monotonic clock on by its length.
std::chrono::steady_clock::time_point steady_now();
void sleep_for(std::chrono::milliseconds length);

} // namespace vesk::platform

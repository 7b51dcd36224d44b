// Fault injection, named crash points and the injectable clock. They exist only in builds with
// VESKARA_TEST_HOOKS (the testing library and its programs); in the product they compile to
// nothing.
//
// VESKARA_TEST_FAULTS: entries "operation|pattern|error" separated by ";". The pattern is a glob
//   (no escapes) matched against the Windows path the operation works on; the error is a
//   SysError name such as "access-denied". The first matching entry wins.
// VESKARA_TEST_CRASH_POINT: a label; crash_point() with that label kills the process at once.
// VESKARA_TEST_CLOCK: whole seconds since 1970 (negative before it) returned by the clock.
// VESKARA_TEST_FAILING_WORKER: a worker name; that blocking worker throws instead of running, so
//   that its operation reports a task that cannot be joined.
#pragma once

#include "platform/sys_error.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace vesk::platform {

inline constexpr char test_faults_variable[] = "VESKARA_TEST_FAULTS";
inline constexpr char test_crash_point_variable[] = "VESKARA_TEST_CRASH_POINT";
inline constexpr char test_clock_variable[] = "VESKARA_TEST_CLOCK";
inline constexpr char test_failing_worker_variable[] = "VESKARA_TEST_FAILING_WORKER";

#if VESKARA_TEST_HOOKS
std::optional<SysError> injected_fault(std::string_view operation, std::string_view path);
void crash_point(std::string_view label);
std::optional<std::chrono::system_clock::time_point> injected_clock();
bool injected_worker_failure(std::string_view worker);
#else
inline std::optional<SysError> injected_fault(std::string_view, std::string_view) {
    return std::nullopt;
}
inline void crash_point(std::string_view) {}
inline std::optional<std::chrono::system_clock::time_point> injected_clock() {
    return std::nullopt;
}
inline bool injected_worker_failure(std::string_view) {
    return false;
}
#endif

} // namespace vesk::platform

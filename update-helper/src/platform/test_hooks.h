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
// VESKARA_TEST_MANUAL_WAITS: "1" makes platform::steady_now() a manual clock that only
//   platform::sleep_for moves on, by the sleep's length and at once, so a bounded wait ends exactly
//   at its bound without taking the time.
// VESKARA_TEST_RECORDING: a folder. Every mutating file operation of the layer is appended to its
//   "log", one line each, so that a test can rebuild the disk as a power loss after any operation
//   would leave it. Lines are tab-separated: the kind, the native path, then the kind's fields:
//     mkdir P MODE SDDL | create P MODE | meta P MODE SDDL   (SDDL in hex; "-" when none)
//     write P OFFSET DATA-FILE DATA-OFFSET LENGTH             (the bytes are in DATA-FILE)
//     flush P | flush-folder P | move FROM TO | remove P | rmdir P
//     durable-put P MODE DATA-FILE DATA-OFFSET LENGTH | durable-remove P   (a tool that is durable on
//     return, such as the task tool, replaces or removes a whole file)
#pragma once

#include "platform/sys_error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::platform {

inline constexpr char test_faults_variable[] = "VESKARA_TEST_FAULTS";
inline constexpr char test_crash_point_variable[] = "VESKARA_TEST_CRASH_POINT";
inline constexpr char test_clock_variable[] = "VESKARA_TEST_CLOCK";
inline constexpr char test_failing_worker_variable[] = "VESKARA_TEST_FAILING_WORKER";
inline constexpr char test_recording_variable[] = "VESKARA_TEST_RECORDING";
inline constexpr char test_manual_waits_variable[] = "VESKARA_TEST_MANUAL_WAITS";

#if VESKARA_TEST_HOOKS
std::optional<SysError> injected_fault(std::string_view operation, std::string_view path);
void crash_point(std::string_view label);
std::optional<std::chrono::system_clock::time_point> injected_clock();
bool injected_worker_failure(std::string_view worker);
// The manual clock's reading (how far manual sleeps have moved it) while manual waits are on; and
// a sleep taken manually (false: manual waits are off).
std::optional<std::chrono::nanoseconds> manual_clock();
bool advance_manual_waits(std::chrono::milliseconds length);
// Recording (no-ops unless VESKARA_TEST_RECORDING is set). By descriptor where one is open, so the
// path is where the object is now.
void record_path(std::string_view kind, std::string_view native_path, std::string_view other = {});
void record_created(std::string_view kind, std::string_view native_path); // mkdir, create, meta
void record_write(int fd, std::uint64_t offset, std::string_view bytes);
void record_flush(int fd);
void record_durable_put(std::string_view native_path, std::string_view bytes, unsigned mode);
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
inline std::optional<std::chrono::nanoseconds> manual_clock() {
    return std::nullopt;
}
inline bool advance_manual_waits(std::chrono::milliseconds) {
    return false;
}
inline void record_path(std::string_view, std::string_view, std::string_view = {}) {}
inline void record_created(std::string_view, std::string_view) {}
inline void record_write(int, std::uint64_t, std::string_view) {}
inline void record_flush(int) {}
inline void record_durable_put(std::string_view, std::string_view, unsigned) {}
#endif

} // namespace vesk::platform

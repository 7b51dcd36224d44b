// One running process held open and proven: its handle, creation time and canonical image path,
// as the health check, the apply steps and the helper copy read them from the operating system.
#pragma once

#include "platform/processes.h"
#include "vesk_update_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// Owns the handle (synchronise and limited query rights only); closed when released.
struct ProcessIdentity {
    platform::ProcessHandle handle;
    std::uint64_t started = 0; // never 0
    std::string image;         // canonical, "\\?\X:\…"
    std::uint32_t process_id = 0;
};

// Words: "health-process" (id 0, or it cannot be opened for another reason than its absence),
// "health-process-exited", "health-process-image", "health-process-time", "health-process-state".
Result<ProcessIdentity> open_process_identity(std::uint32_t process_id);

// The identity, whose image must be the executable's canonical path: its words, or
// "health-process-image".
Result<ProcessIdentity> open_checked_process(std::uint32_t process_id, std::string_view executable);

// A zero-time wait: "health-process-exited" when it has ended, "health-process-state" when the
// wait fails.
Result<void> check_process_running(const platform::ProcessHandle& process);

} // namespace vesk

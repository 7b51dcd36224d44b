// Closing the host's processes that still run once its service has stopped (a user session's
// tray, say), so that the installation can be backed up and replaced. Only processes whose image
// is the host's own executable are closed; a process of the same name elsewhere is left alone.
#pragma once

#include "platform/restart_manager.h"
#include "vesk_update_barrier.h"
#include "vesk_update_error.h"
#include "vesk_update_sessions.h"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace vesk {

inline constexpr std::size_t max_snapshot_entries = 16384;
inline constexpr std::size_t max_host_processes = 64;
inline constexpr std::chrono::seconds host_close_bound{5};
inline constexpr std::chrono::milliseconds host_close_poll{50};

// Asks every process running the image's final path to end, without force, and waits up to 5 s
// for them. Words: "barrier-identity", "process-image", "process-snapshot", "process-count",
// open_process_identity's (a process gone before it was read is skipped), "process-close-session",
// "process-close-register", "process-close-refused", "health-process-state".
Result<void> close_host_processes(std::string_view image_path, std::string_view workspace_root,
                                  const Identity& identity, const UpdateBarrier& barrier);

// Ends the session; a failure prints "Update restart session cleanup failed" and goes on.
void end_restart_session(platform::RestartSession& session);

} // namespace vesk

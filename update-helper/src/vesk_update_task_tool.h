// Running the system's task tool "schtasks.exe" from the system folder: its folder chain and the
// file itself held for the whole run, both output streams drained by their own threads, the run
// bounded to 30 seconds and each stream to 65,536 bytes.
#pragma once

#include "platform/processes.h"
#include "vesk_update_error.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

inline constexpr std::chrono::seconds task_tool_bound{30};
inline constexpr std::chrono::milliseconds task_tool_poll_interval{50};
inline constexpr std::size_t max_task_tool_stream = 65536;

// The exit codes that say no task of that name exists.
inline constexpr std::uint32_t task_not_found_file = 0x80070002;
inline constexpr std::uint32_t task_not_found_scheduler = 0x8004130F;

struct TaskToolResult {
    std::string out;
    std::string err;
    std::uint32_t exit_code = 0;
};

// The clock of the tool's bound; tests pass one that only pretends to wait.
class TaskToolClock {
public:
    virtual ~TaskToolClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Waits at most duration, returning early once the tool has ended.
    virtual void wait_for(const platform::ProcessHandle& tool, std::chrono::milliseconds duration) = 0;
};

// Words: "recovery-task-tool", "recovery-task-output", "recovery-task-timeout",
// "tree-permissions" and those of the system folder's chain and access rights.
Result<TaskToolResult> run_schtasks(const std::vector<std::string>& arguments);
Result<TaskToolResult> run_schtasks(const std::vector<std::string>& arguments, TaskToolClock& clock);

} // namespace vesk

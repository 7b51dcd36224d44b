/*
 * Runs schtasks.exe with the caller's arguments and returns its output and exit code, or a single
 * error word. The folder chain, the file and its access rights are checked before the start;
 * afterwards two threads drain the pipes while the calling thread polls the process. The ending
 * has a fixed order: stop the tool if needed, collect its exit code, join the readers, then choose
 * the result. A non-zero exit code is no error here and is left to the caller to interpret.
 */
#include "vesk_update_task_tool.h"

#include "platform/drives.h"
#include "platform/process_start.h"
#include "vesk_update_dacl.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_unicode.h"
#include "vesk_update_workspace.h"

#include <unistd.h>

#include <future>

namespace vesk {
namespace {

// An exclusive bound: 32767 units pass, 32768 do not.
constexpr std::size_t max_system_directory_units = 32768;

class SteadyToolClock final : public TaskToolClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void wait_for(const platform::ProcessHandle& tool, std::chrono::milliseconds duration) override {
        // A failed wait is seen by the next poll of the caller's loop.
        [[maybe_unused]] const auto waited = platform::wait_for_exit(tool, duration);
    }
};

// ok stays false until the end of the stream was reached, so the bytes of a failed read may be
// incomplete.
struct StreamRead {
    bool ok = false;
    std::string bytes;
};

// Reads the pipe to its end keeping at most the bound, and closes it.
StreamRead read_tool_stream(platform::FileHandle pipe) {
    StreamRead read;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(pipe.native(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return read;
        if (got == 0)
            break;
        // Exactly 65,536 bytes are accepted, one more fails the stream. Returning closes the pipe,
        // so a tool that keeps writing does not block forever on a full one.
        if (read.bytes.size() + static_cast<std::size_t>(got) > max_task_tool_stream)
            return read;
        read.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    read.ok = true;
    return read;
}

} // namespace

Result<TaskToolResult> run_schtasks(const std::vector<std::string>& arguments) {
    SteadyToolClock clock;
    return run_schtasks(arguments, clock);
}

Result<TaskToolResult> run_schtasks(const std::vector<std::string>& arguments, TaskToolClock& clock) {
    const auto system = platform::known_folder_path(platform::KnownFolder::System);
    if (!system)
        return ErrorWord("recovery-task-tool");
    const auto units = utf16_length(*system);
    if (!units || *units == 0 || *units >= max_system_directory_units)
        return ErrorWord("recovery-task-tool");
    // Neither the folder chain nor the tool can be exchanged until the tool has ended.
    const auto chain = check_installation_parent(*system);
    if (!chain)
        return chain.error();
    const std::string tool_path = join_path(*system, "schtasks.exe");
    const auto tool = open_plain_file(
        tool_path, std::nullopt,
        {"recovery-task-tool", "recovery-task-tool", "recovery-task-tool", "recovery-task-tool"});
    if (!tool)
        return tool.error();
    // Read from the open handle rather than the path, so the rights belong to the very file being
    // held.
    const auto rights = read_dacl_sddl(tool->handle);
    if (!rights)
        return rights.error();
    if (!check_dacl(*rights, false))
        return ErrorWord("tree-permissions");

    auto started = platform::start_process({.program = tool_path,
                                            .arguments = arguments,
                                            .working_directory = *system,
                                            .input = platform::StreamMode::Null,
                                            .output = platform::StreamMode::Pipe,
                                            .error = platform::StreamMode::Pipe});
    if (!started)
        return ErrorWord("recovery-task-tool");
    platform::FileHandle out = started->take_output();
    platform::FileHandle err = started->take_error();
    if (!out.valid() || !err.valid())
        return ErrorWord("recovery-task-tool");
    // A reader that throws ends abnormally; its future then rethrows at get().
    std::future<StreamRead> out_reader = std::async(std::launch::async, read_tool_stream, std::move(out));
    // Each stream needs its own thread: reading one to its end first could hang while the tool
    // waits for room in the other pipe.
    std::future<StreamRead> err_reader = std::async(std::launch::async, read_tool_stream, std::move(err));
    const auto begin = clock.now();

    // From here on every way out joins both readers first: the futures of std::async do so.
    bool terminated = false;
    std::optional<ErrorWord> failure;
    for (;;) {
        // Only asks, without waiting. The waiting is done through the clock below, so a test clock
        // controls how time passes.
        const auto waited = platform::wait_for_exit(started->process(), std::chrono::milliseconds(0));
        if (!waited) {
            failure = ErrorWord("recovery-task-tool");
            break;
        }
        if (*waited == platform::WaitResult::Exited)
            break;
        // At exactly 30 seconds the loop still waits once more; the first poll beyond that ends
        // the tool.
        if (clock.now() - begin > task_tool_bound) {
            if (!started->terminate())
                failure = ErrorWord("recovery-task-tool");
            terminated = true;
            break;
        }
        clock.wait_for(started->process(), task_tool_poll_interval);
    }
    if (failure && !terminated) {
        // The readers end only with the child: end it, so that they can be joined.
        [[maybe_unused]] const auto ended = started->terminate();
    }
    std::optional<std::uint32_t> code;
    // An earlier failure keeps its place; a missing exit code becomes the failure only if there
    // was none.
    if (const auto collected = started->wait(); collected) {
        code = *collected;
    } else if (!failure) {
        failure = ErrorWord("recovery-task-tool");
    }
    StreamRead out_read;
    StreamRead err_read;
    bool readers_ok = true;
    // Each get() has its own try, so an exception from the first reader does not keep the second
    // from being collected.
    for (auto* reader : {&out_reader, &err_reader}) {
        try {
            (reader == &out_reader ? out_read : err_read) = reader->get();
        } catch (...) {
            readers_ok = false;
        }
    }
    // A failure to run or stop the tool outranks the timeout, and the timeout outranks bad output,
    // since a terminated tool may well leave its output cut short.
    if (failure)
        return *failure;
    if (terminated)
        return ErrorWord("recovery-task-timeout");
    if (!readers_ok || !out_read.ok || !err_read.ok)
        return ErrorWord("recovery-task-output");
    // The code is set here: had wait() given none, failure would have returned above.
    return TaskToolResult{std::move(out_read.bytes), std::move(err_read.bytes), *code};
}

} // namespace vesk

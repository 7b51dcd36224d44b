// Starting a process (CreateProcessW): the program and its arguments as given, a working
// directory, and null, inherited or piped standard streams.
//
// Exit codes: Windows reports 32 bits (the task tool reports HRESULTs), a Linux status only 8. A
// child may therefore write its 32-bit code in decimal on the descriptor that the environment value
// VESKARA_EXIT_CODE_FD names before it ends; without that, the status is the code. A process ended
// by terminate() has the code 1, as TerminateProcess(process, 1) gives it.
#pragma once

#include "platform/file_handle.h"
#include "platform/processes.h"
#include "platform/sys_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::platform {

inline constexpr char exit_code_fd_variable[] = "VESKARA_EXIT_CODE_FD";

enum class StreamMode {
    Null,    // the null device
    Inherit, // this process's own stream
    Pipe,    // a pipe whose other end the caller reads (or, for input, writes)
};

struct StartRequest {
    std::string program;                // Windows path of the image
    std::vector<std::string> arguments; // after the program, each passed on unchanged
    std::string working_directory;      // Windows path
    StreamMode input = StreamMode::Null;
    StreamMode output = StreamMode::Inherit;
    StreamMode error = StreamMode::Inherit;
};

// A started child. Dropping it closes its handles without waiting: the child runs on.
class StartedProcess {
public:
    StartedProcess(ProcessHandle process, FileHandle input, FileHandle output, FileHandle error,
                   FileHandle exit_code);
    StartedProcess(StartedProcess&&) noexcept = default;
    StartedProcess& operator=(StartedProcess&&) noexcept = default;

    const ProcessHandle& process() const { return m_process; }
    std::uint32_t process_id() const { return m_process.process_id(); }
    // The parent's ends of piped streams; invalid handles for the others. The caller owns them.
    FileHandle take_input() { return std::move(m_input); }
    FileHandle take_output() { return std::move(m_output); }
    FileHandle take_error() { return std::move(m_error); }

    // Ends the child at once; its exit code is then 1.
    SysResult<void> terminate();
    // Waits until the child has ended, collects it and gives its exit code.
    SysResult<std::uint32_t> wait();

private:
    ProcessHandle m_process;
    FileHandle m_input;
    FileHandle m_output;
    FileHandle m_error;
    FileHandle m_exit_code; // read end of the code descriptor
    bool m_terminated = false;
};

// Test builds: a "start" fault on the program's path makes the start fail.
SysResult<StartedProcess> start_process(const StartRequest& request);

} // namespace vesk::platform

/*
 * Starts a child with fork and execve, and later ends or collects it through a pidfd.
 * start_process prepares strings and pipes, forks, and then reads a report pipe: end of file means
 * that execve succeeded, while an errno value means that the child failed before the program ran.
 * A second pipe stays with the StartedProcess and may carry a 32-bit exit code, which wait()
 * prefers to the 8-bit status unless terminate() was used.
 */
#include "platform/process_start.h"

#include "platform/drives.h"
#include "platform/test_hooks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

extern char** environ;

namespace vesk::platform {
namespace {

#ifndef P_PIDFD
// For headers that do not define it; 3 is the kernel's value.
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

// The child's end of the code descriptor.
constexpr int child_exit_code_fd = 3;

struct Pipe {
    int read = -1;
    int write = -1;
};

// Resetting fd to -1 makes a second call harmless, which lets close_all run at any stage of
// start_process.
void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

SysResult<Pipe> make_pipe() {
    int fds[2];
    // Close-on-exec keeps these descriptors out of the started program. The child's write end of
    // the report pipe relies on it too: its closing at execve is what tells the parent of success.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return sys_error_from_errno(errno);
    return Pipe{fds[0], fds[1]};
}

// Everything the child needs, built before fork: after it only async-signal-safe calls are made.
struct ChildPlan {
    std::string program;
    std::vector<std::string> argument_texts;
    // Points into argument_texts, as envp points into environment_texts; the texts must not change
    // once these are filled.
    std::vector<char*> argv;
    std::vector<std::string> environment_texts;
    std::vector<char*> envp;
    std::string working_directory;
};

// Moves fd above the standard streams and the code descriptor, so that no dup2 below clobbers a
// source still needed. Returns -1 on failure.
int lift(int fd) {
    // A stream without a pipe has -1 here, which is passed through and not treated as a failure to
    // duplicate.
    return fd < 0 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
}

// Runs in the forked child and never returns: it either becomes the program or reports errno and
// exits. The lifted copies are close-on-exec, but dup2 clears that flag on its target, so the
// program keeps the descriptors placed at 0 to 2 and at 3.
[[noreturn]] void run_child(const ChildPlan& plan, const StartRequest& request, int stream_fds[3],
                            int code_fd, int report_fd) {
    const StreamMode modes[3] = {request.input, request.output, request.error};
    int lifted[3];
    for (int i = 0; i < 3; ++i)
        lifted[i] = lift(stream_fds[i]);
    const int lifted_code = lift(code_fd);
    for (int i = 0; i < 3; ++i) {
        int source = lifted[i];
        if (modes[i] == StreamMode::Null)
            source = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        // An inherited stream is left untouched, so its missing source is no error.
        if (modes[i] != StreamMode::Inherit && (source < 0 || ::dup2(source, i) < 0))
            goto failed;
    }
    if (lifted_code < 0 || ::dup2(lifted_code, child_exit_code_fd) < 0)
        goto failed;
    if (::chdir(plan.working_directory.c_str()) != 0)
        goto failed;
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
failed:
    // Taken before the write, which could change errno. The parent reads the value as the reason
    // why the start failed.
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

StartedProcess::StartedProcess(ProcessHandle process, FileHandle input, FileHandle output, FileHandle error,
                               FileHandle exit_code)
    : m_process(std::move(process)), m_input(std::move(input)), m_output(std::move(output)),
      m_error(std::move(error)), m_exit_code(std::move(exit_code)) {}

SysResult<void> StartedProcess::terminate() {
    // Signalling through the pidfd cannot hit another process that has been given the same id.
    if (::syscall(SYS_pidfd_send_signal, m_process.native(), SIGKILL, nullptr, 0u) != 0)
        return sys_error_from_errno(errno);
    // Set only once the signal was accepted. Without it wait() would give 137, that is 128 plus
    // SIGKILL's 9, instead of 1.
    m_terminated = true;
    return {};
}

SysResult<std::uint32_t> StartedProcess::wait() {
    siginfo_t info{};
    // WEXITED without WNOWAIT also reaps the child, so a second wait() finds nothing to collect
    // and returns an error.
    while (::waitid(P_PIDFD, static_cast<id_t>(m_process.native()), &info, WEXITED) != 0) {
        if (errno != EINTR)
            return sys_error_from_errno(errno);
    }
    if (m_terminated)
        return 1u;
    // The code the child reported, if it did; a grandchild may still hold the descriptor open,
    // so the read does not wait for its end.
    if (m_exit_code.valid()) {
        // Ample for the ten digits of the largest code, 4294967295.
        char text[16];
        ::fcntl(m_exit_code.native(), F_SETFL, O_NONBLOCK);
        // Gives 0 when every write end is closed and nothing was written, and -1 when one is still
        // open but the pipe is empty; both fall through to the status.
        const ssize_t got = ::read(m_exit_code.native(), text, sizeof text);
        std::uint32_t code = 0;
        if (got > 0) {
            const auto [end, error] = std::from_chars(text, text + got, code);
            // The whole text must be a number that fits 32 bits: "2147942402" is taken as it is,
            // but the same digits followed by a newline are ignored in favour of the status.
            if (error == std::errc() && end == text + got)
                return code;
        }
    }
    if (info.si_code == CLD_EXITED)
        return static_cast<std::uint32_t>(info.si_status & 0xff);
    // The child was ended by a signal, so si_status is the signal number: signal 11 gives 139.
    return static_cast<std::uint32_t>(128 + info.si_status);
}

SysResult<StartedProcess> start_process(const StartRequest& request) {
    if (const auto fault = injected_fault("start", request.program))
        return *fault;
    auto program = native_path(request.program);
    if (!program)
        return program.error();
    auto directory = native_path(request.working_directory);
    if (!directory)
        return directory.error();

    ChildPlan plan;
    plan.program = std::move(*program);
    plan.working_directory = std::move(*directory);
    plan.argument_texts.push_back(plan.program);
    plan.argument_texts.insert(plan.argument_texts.end(), request.arguments.begin(), request.arguments.end());
    // The pointers are taken only after the vector is complete, since growing it could move the
    // strings and leave them dangling.
    for (std::string& text : plan.argument_texts)
        plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    const std::string code_prefix = std::string(exit_code_fd_variable) + "=";
    for (char** entry = environ; *entry; ++entry) {
        // A value inherited from this process's own parent is dropped, so the child sees a single
        // entry, the one added below.
        if (!std::string_view(*entry).starts_with(code_prefix))
            plan.environment_texts.emplace_back(*entry);
    }
    plan.environment_texts.push_back(code_prefix + std::to_string(child_exit_code_fd));
    for (std::string& text : plan.environment_texts)
        plan.envp.push_back(text.data());
    plan.envp.push_back(nullptr);

    // Parent ends: [0] input write end, [1] output and [2] error read ends. Child ends likewise.
    int parent_fds[3] = {-1, -1, -1};
    int child_fds[3] = {-1, -1, -1};
    Pipe code{};
    Pipe report{};
    auto close_all = [&] {
        for (int i = 0; i < 3; ++i) {
            close_fd(parent_fds[i]);
            close_fd(child_fds[i]);
        }
        close_fd(code.read);
        close_fd(code.write);
        close_fd(report.read);
        close_fd(report.write);
    };
    const StreamMode modes[3] = {request.input, request.output, request.error};
    for (int i = 0; i < 3; ++i) {
        if (modes[i] != StreamMode::Pipe)
            continue;
        auto pipe = make_pipe();
        if (!pipe) {
            close_all();
            return pipe.error();
        }
        parent_fds[i] = i == 0 ? pipe->write : pipe->read;
        child_fds[i] = i == 0 ? pipe->read : pipe->write;
    }
    auto made_code = make_pipe();
    // When the first pipe failed, its error is copied and no second pipe is attempted.
    auto made_report = made_code ? make_pipe() : made_code;
    if (!made_code || !made_report) {
        close_all();
        return made_code ? made_report.error() : made_code.error();
    }
    code = *made_code;
    report = *made_report;

    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        close_all();
        return sys_error_from_errno(error);
    }
    if (pid == 0)
        run_child(plan, request, child_fds, code.write, report.write);

    // The parent must let go of the child's ends: a write end kept here would prevent end of file
    // on the piped output, and an open report.write would make the read below block forever.
    for (int& fd : child_fds)
        close_fd(fd);
    close_fd(code.write);
    close_fd(report.write);
    const long pidfd = ::syscall(SYS_pidfd_open, pid, 0u);
    // The child is ours and not yet collected, so its id cannot have been reused.
    int child_error = 0;
    ssize_t got;
    do {
        // Blocks until the child has either reached execve or failed, so an unusable program or
        // directory shows up as an error of start_process itself.
        got = ::read(report.read, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    close_fd(report.read);
    // Bytes on the report pipe mean that the program never ran. The child is then collected so
    // that no zombie remains, and its errno becomes the result.
    if (got > 0 || pidfd < 0) {
        if (pidfd >= 0)
            ::close(static_cast<int>(pidfd));
        ::waitpid(pid, nullptr, 0);
        close_all();
        return got > 0 ? sys_error_from_errno(child_error) : SysError::Io;
    }
    // From here the StartedProcess owns the pidfd, the parent's stream ends and the read end of
    // the code pipe, so close_all must not run any more.
    StartedProcess started(ProcessHandle(static_cast<int>(pidfd), static_cast<std::uint32_t>(pid)),
                           FileHandle(parent_fds[0], {}), FileHandle(parent_fds[1], {}),
                           FileHandle(parent_fds[2], {}), FileHandle(code.read, {}));
    return started;
}

} // namespace vesk::platform

/*
 * Runs real shells on pseudo-terminals and turns their output into session events. Each Pty has a
 * worker thread that polls the terminal, writes queued input, cuts output at whole UTF-8
 * characters and posts it base64-encoded through the session table. TerminalHost files the Ptys as
 * live, by session and terminal id, or as kept, by peer, so that a shell can outlast its session
 * and be attached to a later one. The host's lock is taken before a Pty's lock, and a worker is
 * joined with the host's lock released.
 */
#include "terminal_host.h"

#include "session_table.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

extern char** environ;

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTerminalType = "TERM=xterm-256color";
constexpr const char* kReattachedWithOutput = "Reconnected to existing terminal with pending output";
constexpr const char* kReattached = "Reconnected to existing terminal";

// The length of `bytes` without a UTF-8 sequence cut off at its end.
size_t completeLength(const std::string& bytes) {
    const size_t size = bytes.size();
    size_t start = size;
    // Steps back over trailing continuation bytes to the byte that should lead them; four steps
    // are enough, as a sequence has at most three.
    while (start > 0 && size - start < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return size; // nothing but continuation bytes: malformed, sent as they are
    // ASCII and invalid lead bytes count as length 1, so they are not held back waiting for bytes
    // that may not come.
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    const size_t expected = (lead & 0xE0) == 0xC0   ? 2
                            : (lead & 0xF0) == 0xE0 ? 3
                            : (lead & 0xF8) == 0xF0 ? 4
                                                    : 1;
    // For 61 E2 82 the lead E2 expects 3 bytes and 2 are there, so the result is 1: the "a" goes
    // out and the other two bytes wait.
    return size - (start - 1) < expected ? start - 1 : size;
}

std::string base64(const std::string& bytes) {
    // The encoded length counts the terminating NUL: 3 bytes give 5, of which the resize below
    // keeps 4.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

Json response(const char* type, int32_t terminalId) {
    return Json{{"name", "terminal_response"}, {"type", type}, {"terminal_id", terminalId}};
}

// The shell's environment, made before the fork: the child may only make async-signal-safe calls.
struct ShellLaunch {
    std::string shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    long maxFd = ::sysconf(_SC_OPEN_MAX);

    ShellLaunch() {
        // An inherited TERM is left out, so the shell sees just the one added below.
        for (char** entry = environ; entry && *entry; ++entry)
            if (std::strncmp(*entry, "TERM=", 5) != 0)
                environment.emplace_back(*entry);
        environment.emplace_back(kTerminalType);
        argv = {shell.data(), nullptr};
        // The pointers are taken once the list is complete; a later insertion could move the
        // strings and leave them dangling.
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
};

// Runs in the forked child. If the shell cannot be executed, the child leaves with 127 and without
// the exit handlers it inherited from the parent.
[[noreturn]] void runShell(const ShellLaunch& launch) {
    // Blocked and ignored signals survive execve, so both are reset; otherwise a host that blocks
    // or ignores SIGHUP would give the shell the same deafness to hangUp().
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGCHLD, SIGHUP, SIGTERM, SIGTSTP})
        sigaction(signal, &defaults, nullptr);
    // Keeps the host's other descriptors, such as the masters of other terminals, out of the
    // shell. The loop serves kernels that refuse the system call.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (long fd = 3; fd < launch.maxFd; ++fd)
            ::close(static_cast<int>(fd));
    ::execve(launch.shell.c_str(), launch.argv.data(), launch.envp.data());
    ::_exit(127);
}

} // namespace

// One shell on one pseudo-terminal, and the thread that moves its bytes.
class Pty {
public:
    using Post = std::function<bool(const std::string& sessionId, const Json& event)>;

    Pty(int32_t terminalId, Post post) : m_terminalId(terminalId), m_post(std::move(post)) {}
    // Destroying a Pty joins its worker, so the last owner must not let go while holding a lock
    // that the worker may wait for.
    ~Pty() { stop(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The error text, or "" once the shell runs.
    std::string spawn(uint16_t rows, uint16_t cols) {
        // Both ends are non-blocking: a full pipe must not stall wake(), and the worker's draining
        // loop must end when the pipe is empty.
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::string("Failed to create a pseudo-terminal: ") + std::strerror(errno);
        const ShellLaunch launch;
        winsize size{rows, cols, 0, 0};
        const pid_t pid = ::forkpty(&m_fd, nullptr, nullptr, &size);
        if (pid < 0)
            return std::string("Failed to create a pseudo-terminal: ") + std::strerror(errno);
        if (pid == 0)
            runShell(launch);
        m_pid = pid;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
        // Started last, because the worker uses the descriptor and the process id without a lock.
        m_thread = std::thread([this] { run(); });
        return "";
    }

    // How an open finds the terminal: started for it, still attached to the session, or kept.
    enum class Reopen { Fresh, Live, Kept };

    // Output goes to the session from `due` on, after `opened` and what it has not seen: the output
    // since the last attach, or for a kept terminal its last output, replayed as one "data" answer.
    void attach(std::string sessionId, Json opened, Clock::time_point due, Reopen how) {
        std::lock_guard lock(m_mutex);
        // Until the worker carries out the attach, output is collected as unsent instead of going
        // to the earlier session.
        m_attached = false;
        m_attach = Attach{std::move(sessionId), std::move(opened), due, how};
        // The worker may be in a poll without a time limit; waking it makes it work out the new
        // due time.
        wake();
    }
    // Also drops an attach that is not yet due, so no late "opened" is posted. The shell runs on
    // and its output is still collected.
    void detach() {
        std::lock_guard lock(m_mutex);
        m_attached = false;
        m_attach.reset();
    }
    // Only queues the bytes; the worker writes them when the terminal has room, so a shell that
    // does not read cannot block the caller.
    void write(std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_input += bytes;
        wake();
    }
    void resize(uint16_t rows, uint16_t cols) {
        winsize size{rows, cols, 0, 0};
        ::ioctl(m_fd, TIOCSWINSZ, &size);
    }
    // Hangs up the shell's process group; with a code its "closed" reports that code, else none follows.
    void hangUp(std::optional<int> reportedCode) {
        {
            // Set before the signal goes out, since the worker reads both values as soon as the
            // shell has ended.
            std::lock_guard lock(m_mutex);
            m_reportedCode = reportedCode;
            m_silent = !reportedCode;
        }
        if (m_pid > 0) {
            ::kill(-m_pid, SIGHUP);
            ::kill(m_pid, SIGHUP);
        }
    }
    bool finished() const { return m_finished; }
    bool attachedTo(const std::string& sessionId) {
        std::lock_guard lock(m_mutex);
        return (m_attached || m_attach) && (m_attach ? m_attach->sessionId : m_sessionId) == sessionId;
    }
    // False while no session is attached, which includes an attach still waiting for its due time.
    bool post(const Json& event) {
        std::lock_guard lock(m_mutex);
        return m_attached && m_post(m_sessionId, event);
    }

    // A repeated call finds the thread already joined and returns.
    void stop() {
        if (!m_thread.joinable())
            return;
        // Set before the kill and the wake-up, so the worker sees it on leaving its loop and posts
        // no "closed".
        m_stopping = true;
        if (m_pid > 0 && !m_finished)
            ::kill(-m_pid, SIGKILL);
        wake();
        m_thread.join();
        // A worker that was told to stop leaves without reaping, so the shell is collected here
        // and no zombie stays behind.
        if (!m_reaped && m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_reaped = true;
        // The descriptors are closed after the join because the worker polls them until it ends.
        closeDescriptors();
    }

private:
    struct Attach {
        std::string sessionId;
        Json opened;
        Clock::time_point due;
        Reopen how;
    };

    void wake() {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            // A failed write on a full pipe loses nothing, as the bytes already in it will wake
            // the worker.
            [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
        }
    }

    void closeDescriptors() {
        for (int* fd : {&m_fd, &m_wake[0], &m_wake[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    // Call with m_mutex held.
    void attachIfDue(Clock::time_point now, int& timeoutMs) {
        if (!m_attach)
            return;
        if (m_attach->due > now) {
            // Rounded up by one: with 0.4 ms left the cast gives 0, and poll would return at once
            // over and over until the time came.
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(m_attach->due - now).count() + 1);
            return;
        }
        Attach attach = std::move(*m_attach);
        m_attach.reset();
        // Only a kept terminal replays its history; a live one goes on where it was and gets just
        // the output it missed.
        const bool replay = attach.how == Reopen::Kept && !m_history.empty();
        if (attach.how != Reopen::Fresh) {
            attach.opened["message"] = replay ? kReattachedWithOutput : kReattached;
            attach.opened["replay_terminal_output"] = replay;
        }
        m_sessionId = std::move(attach.sessionId);
        m_attached = true;
        m_post(m_sessionId, attach.opened);
        // For a fresh shell the unsent text is what it printed before the due time, such as its
        // first prompt.
        const std::string& unseen = replay ? m_history : m_unsent;
        if (!unseen.empty()) {
            Json data = response("data", m_terminalId);
            data["data"] = base64(unseen);
            m_post(m_sessionId, data);
        }
        // Right after a replay too, since output collected as unsent was also added to the
        // history.
        m_unsent.clear();
    }

    // Keeps the last kKeptOutputBytes of `bytes` after `kept`, cut at a character's start.
    static void keep(std::string& kept, const std::string& bytes) {
        kept += bytes;
        if (kept.size() <= TerminalHost::kKeptOutputBytes)
            return;
        // With 3 bytes too many the cut starts at index 3 and moves past continuation bytes, so
        // slightly less than the limit may remain.
        size_t cut = kept.size() - TerminalHost::kKeptOutputBytes;
        while (cut < kept.size() && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80)
            ++cut;
        kept.erase(0, cut);
    }

    // Call with m_mutex held.
    void output(const std::string& bytes) {
        if (bytes.empty())
            return;
        // Recorded whether or not a session is attached, so a later replay also covers output that
        // was already seen.
        keep(m_history, bytes);
        if (!m_attached) {
            keep(m_unsent, bytes);
            return;
        }
        Json data = response("data", m_terminalId);
        data["data"] = base64(bytes);
        m_post(m_sessionId, data);
    }

    // The worker's loop: carry out a due attach, wait, write input, read output. It ends when the
    // terminal closes or stop() asks for it.
    void run() {
        char buffer[TerminalHost::kReadChunkBytes];
        std::string carry; // the start of a character cut off at the end of the last read
        while (!m_stopping) {
            // Without a pending attach the poll waits for the terminal or a wake-up, with no time
            // limit.
            int timeoutMs = -1;
            bool wantWrite = false;
            {
                std::lock_guard lock(m_mutex);
                attachIfDue(Clock::now(), timeoutMs);
                wantWrite = !m_input.empty();
            }
            // Room to write is asked for only with input queued; an idle terminal nearly always
            // has room, and the poll would spin.
            pollfd fds[2] = {{m_fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
                break;
            // Empties the pipe, so several wake-ups count as one and the next poll can sleep
            // again. The buffer is mere scratch space here.
            if (fds[1].revents & POLLIN)
                while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
                }
            if (fds[0].revents & POLLOUT) {
                std::lock_guard lock(m_mutex);
                const ssize_t written = ::write(m_fd, m_input.data(), m_input.size());
                // The terminal may take only part of the input; the rest stays queued for the next
                // round.
                if (written > 0)
                    m_input.erase(0, size_t(written));
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // End of file or an error such as EIO, which Linux reports once the shell's side is
            // closed. A cut-off character is sent as it is, since its remaining bytes can no
            // longer come.
            if (got <= 0) {
                std::lock_guard lock(m_mutex);
                output(carry);
                break;
            }
            carry.append(buffer, size_t(got));
            const size_t complete = completeLength(carry);
            std::lock_guard lock(m_mutex);
            output(carry.substr(0, complete));
            carry.erase(0, complete);
        }
        // stop() reaps the shell in this case.
        if (m_stopping)
            return;
        int status = 0;
        // The terminal can close before the shell has exited, so this may wait. The lock is not
        // held meanwhile, which leaves the other methods usable.
        const pid_t reaped = ::waitpid(m_pid, &status, 0);
        m_reaped = reaped == m_pid;
        // A shell that exits with 3 gives 3; one ended by SIGHUP, signal 1, gives 129, as shells
        // themselves report it.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
        std::lock_guard lock(m_mutex);
        if (m_reportedCode)
            code = *m_reportedCode;
        if (!m_silent && m_attached) {
            Json closed = response("closed", m_terminalId);
            closed["exit_code"] = code;
            m_post(m_sessionId, closed);
        }
        // Set after "closed" is posted; from then on the host treats this terminal as gone and may
        // collect it.
        m_finished = true;
    }

    const int32_t m_terminalId;
    const Post m_post;
    int m_fd = -1;
    // The worker polls the first end; wake() writes to the second.
    int m_wake[2] = {-1, -1};
    pid_t m_pid = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_finished{false};
    // Tells stop() whether the worker has already collected the shell, so that it is not waited
    // for twice.
    std::atomic<bool> m_reaped{false};

    std::mutex m_mutex; // guards everything below; held while posting, so answers keep their order
    std::string m_sessionId;
    bool m_attached = false;
    std::optional<Attach> m_attach;
    std::string m_history; // the last output, at most kKeptOutputBytes
    std::string m_unsent;  // output while detached, at most kKeptOutputBytes
    std::string m_input;   // queued input, written as the terminal takes it
    std::optional<int> m_reportedCode;
    bool m_silent = false;
};

TerminalHost::TerminalHost(SessionTable& sessions) : m_sessions(sessions) {}

TerminalHost::~TerminalHost() {
    stop();
}

// Takes effect at the session's next open. Both values are only reported in "opened"; the process
// that is started does not depend on them.
void TerminalHost::configure(const std::string& sessionId, const std::string& shell, bool admin) {
    std::lock_guard lock(m_mutex);
    m_configured[sessionId] = {shell, admin};
}

// Call with m_mutex held. A shell that has ended counts as absent even before it is collected.
std::shared_ptr<Pty> TerminalHost::find(const std::string& sessionId, int32_t terminalId) {
    const auto it = m_live.find({sessionId, terminalId});
    return it != m_live.end() && !it->second->finished() ? it->second : nullptr;
}

// Call with m_mutex held. Ended terminals are handed to the caller rather than destroyed here,
// because destroying one joins its thread.
void TerminalHost::collectFinished(std::vector<std::shared_ptr<Pty>>& finished) {
    for (auto it = m_live.begin(); it != m_live.end();)
        if (it->second->finished()) {
            finished.push_back(std::move(it->second));
            it = m_live.erase(it);
        } else {
            ++it;
        }
    for (auto& [peer, kept] : m_kept)
        for (auto it = kept.begin(); it != kept.end();)
            if (it->second->finished()) {
                finished.push_back(std::move(it->second));
                it = kept.erase(it);
            } else {
                ++it;
            }
}

void TerminalHost::open(const std::string& sessionId, const std::string& peerId, int32_t terminalId,
                        uint16_t rows, uint16_t cols) {
    // Declared before the lock and therefore destroyed after it is released.
    std::vector<std::shared_ptr<Pty>> finished; // joined outside the lock
    std::lock_guard lock(m_mutex);
    collectFinished(finished);
    if (m_stopped)
        return;
    const auto configured = m_configured.find(sessionId);
    const std::string shell = configured != m_configured.end() ? configured->second.first : "";
    Json opened = response("opened", terminalId);
    opened["success"] = true;
    opened["message"] = "Terminal opened";
    opened["service_id"] = sessionId + "/" + std::to_string(terminalId);
    opened["shell"] = m_behaviour.answerShell.value_or(shell);
    opened["elevated"] = configured != m_configured.end() && configured->second.second;
    // Only a session's first open lists the peer's kept terminals. With 1, 2 and 3 kept and 2
    // being opened, the list is [1, 3].
    if (m_listed.insert(sessionId).second) {
        Json ids = Json::array();
        for (const auto& [id, pty] : m_kept[peerId])
            if (!pty->finished() && id != terminalId)
                ids.push_back(id);
        opened["persistent_sessions"] = ids;
    }
    const Clock::time_point due = Clock::now() + m_behaviour.openDelay;
    if (m_behaviour.refuseOpen) {
        opened["success"] = false;
        opened["message"] = *m_behaviour.refuseOpen;
        m_sessions.postEvent(sessionId, opened);
        return;
    }
    // Opening a terminal the session already has starts no second shell; it is resized and
    // announced again.
    if (const auto live = find(sessionId, terminalId)) {
        live->resize(rows, cols);
        live->attach(sessionId, opened, due, Pty::Reopen::Live);
        return;
    }
    // A shell left by an earlier session with this peer moves from the kept to the live terminals,
    // under the new session.
    auto& kept = m_kept[peerId];
    if (const auto it = kept.find(terminalId); it != kept.end() && !it->second->finished()) {
        std::shared_ptr<Pty> pty = std::move(it->second);
        kept.erase(it);
        pty->resize(rows, cols);
        pty->attach(sessionId, opened, due, Pty::Reopen::Kept);
        m_live[{sessionId, terminalId}] = std::move(pty);
        return;
    }
    // The callback uses this host from the worker thread, so the workers must be joined before the
    // host goes; the destructor sees to that through stop().
    auto pty = std::make_shared<Pty>(terminalId, [this](const std::string& session, const Json& event) {
        return m_sessions.postEvent(session, event);
    });
    const std::string error = pty->spawn(rows, cols);
    if (!error.empty()) {
        opened["success"] = false;
        opened["message"] = error;
        m_sessions.postEvent(sessionId, opened);
        return;
    }
    // Output that arrives between the spawn and this attach is collected as unsent and follows
    // "opened".
    pty->attach(sessionId, opened, due, Pty::Reopen::Fresh);
    m_live[{sessionId, terminalId}] = std::move(pty);
}

void TerminalHost::input(const std::string& sessionId, int32_t terminalId, std::string data) {
    std::lock_guard lock(m_mutex);
    if (const auto pty = find(sessionId, terminalId))
        pty->write(std::move(data));
}

void TerminalHost::resize(const std::string& sessionId, int32_t terminalId, uint16_t rows, uint16_t cols) {
    std::lock_guard lock(m_mutex);
    if (const auto pty = find(sessionId, terminalId))
        pty->resize(rows, cols);
}

void TerminalHost::close(const std::string& sessionId, int32_t terminalId) {
    std::shared_ptr<Pty> closing;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_live.find({sessionId, terminalId});
        if (it == m_live.end())
            return;
        // Taken out of the map under the lock but ended outside it, since waiting for the worker
        // would hold up the other terminals.
        closing = std::move(it->second);
        m_live.erase(it);
    }
    closing->hangUp(std::nullopt);
    closing.reset(); // the last owner: the group is killed and the shell reaped before this returns
}

void TerminalHost::sessionClosed(const std::string& sessionId, const std::string& peerId, bool keep) {
    std::vector<std::shared_ptr<Pty>> ending;
    {
        std::lock_guard lock(m_mutex);
        // A later session under the same id starts unconfigured and is told of the kept terminals
        // again.
        m_configured.erase(sessionId);
        m_listed.erase(sessionId);
        for (auto it = m_live.begin(); it != m_live.end();) {
            if (it->first.first != sessionId) {
                ++it;
                continue;
            }
            if (keep && !it->second->finished()) {
                it->second->detach();
                // Two sessions with one peer can both have had terminal 1. The shell kept first
                // gives way to the newer one and is ended below.
                auto& slot = m_kept[peerId][it->first.second];
                if (slot)
                    ending.push_back(std::move(slot));
                slot = std::move(it->second);
            } else {
                ending.push_back(std::move(it->second));
            }
            it = m_live.erase(it);
        }
    }
    for (const auto& pty : ending)
        pty->hangUp(std::nullopt);
    ending.clear(); // the last owner of each: killed, reaped and its thread joined
}

// An open already waiting for its delay keeps its due time; the new values count from the next
// open.
void TerminalHost::setBehaviour(Behaviour behaviour) {
    std::lock_guard lock(m_mutex);
    m_behaviour = std::move(behaviour);
}

bool TerminalHost::postError(const std::string& sessionId, int32_t terminalId, const std::string& message) {
    std::lock_guard lock(m_mutex);
    const auto pty = find(sessionId, terminalId);
    if (!pty)
        return false;
    Json error = response("error", terminalId);
    error["message"] = message;
    return pty->post(error);
}

bool TerminalHost::endShell(const std::string& sessionId, int32_t terminalId, int exitCode) {
    std::lock_guard lock(m_mutex);
    const auto pty = find(sessionId, terminalId);
    if (!pty)
        return false;
    pty->hangUp(exitCode);
    return true;
}

void TerminalHost::stop() {
    std::vector<std::shared_ptr<Pty>> all;
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so an open that comes later starts no shell that would escape the
        // list gathered here.
        m_stopped = true;
        for (auto& [key, pty] : m_live)
            all.push_back(std::move(pty));
        for (auto& [peer, kept] : m_kept)
            for (auto& [id, pty] : kept)
                all.push_back(std::move(pty));
        m_live.clear();
        m_kept.clear();
    }
    // The lock is released by now, because each stop waits for a thread.
    for (const auto& pty : all)
        pty->stop();
}

void TerminalHost::reset() {
    stop();
    std::lock_guard lock(m_mutex);
    m_configured.clear();
    m_listed.clear();
    m_behaviour = {};
    // Cleared last: opens are ignored from stop() until the old state is gone, and work again
    // afterwards.
    m_stopped = false;
}

} // namespace standin

// The simulated peer's terminals: a real shell of this machine (bash, else sh) on a pseudo-terminal per
// terminal id, whatever shell was asked for. Each terminal has one thread that reads its output and
// writes its queued input; its events ("opened", "data", "closed") go to the session it is attached to.
// Terminals a persistent session leaves behind are kept by peer id, with their last output, until a
// later session of that peer reopens them or the process ends.
//
// Every method may be called from any thread.
#pragma once

#include "wire_value.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {

class SessionTable;
class Pty;

class TerminalHost {
public:
    // Output kept for a detached terminal.
    static constexpr size_t kKeptOutputBytes = 64 * 1024;
    static constexpr size_t kReadChunkBytes = 4096;

    // Test controls: how the next opens are answered.
    struct Behaviour {
        std::optional<std::string> refuseOpen;  // "opened" with success false and this message
        std::optional<std::string> answerShell; // the "shell" the answer names
        std::chrono::milliseconds openDelay{0};
    };

    explicit TerminalHost(SessionTable& sessions); // not owned; must outlive stop()
    ~TerminalHost();
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // sessionConfigureTerminal: the shell and elevation the session asked for.
    void configure(const std::string& sessionId, const std::string& shell, bool admin);
    // Starts the shell, or reattaches a live one of the session or one kept for the peer; the answer
    // and any kept output follow on the session's stream.
    void open(const std::string& sessionId, const std::string& peerId, int32_t terminalId, uint16_t rows,
              uint16_t cols);
    void input(const std::string& sessionId, int32_t terminalId, std::string data);
    void resize(const std::string& sessionId, int32_t terminalId, uint16_t rows, uint16_t cols);
    // Hangs the shell's process group up; no "closed" follows.
    void close(const std::string& sessionId, int32_t terminalId);
    // The session ended: its terminals are kept for the peer (`keep`) or hung up.
    void sessionClosed(const std::string& sessionId, const std::string& peerId, bool keep);

    void setBehaviour(Behaviour behaviour);
    // Posts an "error" answer for the terminal; false when the session has no such terminal.
    bool postError(const std::string& sessionId, int32_t terminalId, const std::string& message);
    // Ends the shell; its "closed" answer reports `exitCode`. False for an unknown terminal.
    bool endShell(const std::string& sessionId, int32_t terminalId, int exitCode);

    void stop();  // hangs up and reaps every shell; nothing is posted afterwards
    void reset(); // test control: as stop, and forgets every setting; usable again afterwards

private:
    using Key = std::pair<std::string, int32_t>; // (session id, terminal id)
    std::shared_ptr<Pty> find(const std::string& sessionId, int32_t terminalId);
    void collectFinished(std::vector<std::shared_ptr<Pty>>& finished); // call with m_mutex held

    SessionTable& m_sessions;
    std::mutex m_mutex; // guards everything below
    std::map<Key, std::shared_ptr<Pty>> m_live;
    std::map<std::string, std::map<int32_t, std::shared_ptr<Pty>>> m_kept; // by peer id
    std::map<std::string, std::pair<std::string, bool>> m_configured;      // session → (shell, admin)
    std::set<std::string> m_listed; // sessions whose first "opened" listed the peer's kept terminals
    Behaviour m_behaviour;
    bool m_stopped = false;
};

} // namespace standin

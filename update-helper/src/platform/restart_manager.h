// The Restart Manager: a session told which processes to close, asked to shut them down without
// force (RmStartSession, RmRegisterResources with processes only, RmShutdown, RmEndSession).
//
// Here a session is a list of (process id, creation time) pairs. Shutdown asks each process that
// still has its registered creation time to end (SIGTERM through a pidfd, so a reused id is never
// signalled) and does not wait. In test builds each call fails when fault injection names it:
// "restart-start", "restart-register", "restart-shutdown", "restart-end" (pattern "*").
#pragma once

#include "platform/processes.h"
#include "platform/sys_error.h"

#include <span>
#include <vector>

namespace vesk::platform {

class RestartSession {
public:
    // RmStartSession with flags 0.
    static SysResult<RestartSession> start();

    RestartSession(RestartSession&& other) noexcept;
    RestartSession& operator=(RestartSession&& other) noexcept;
    RestartSession(const RestartSession&) = delete;
    RestartSession& operator=(const RestartSession&) = delete;

    bool open() const { return m_open; }

    // Adds the processes to the session.
    SysResult<void> register_processes(std::span<const ProcessIdentity> processes);
    // Asks every registered process that still runs to end.
    SysResult<void> shutdown();
    // Ends the session; it is closed afterwards even when ending reports a failure.
    SysResult<void> end();

private:
    RestartSession() = default;

    std::vector<ProcessIdentity> m_processes;
    bool m_open = false;
};

} // namespace vesk::platform

/*
 * Asks a set of registered processes to quit with SIGTERM, in a session that goes start, register,
 * shutdown, end. The open flag gates the later calls: on a session that is not open they return
 * InvalidParameter before doing anything else. Each step can also be made to fail through an
 * injected fault.
 */
#include "platform/restart_manager.h"

#include "platform/test_hooks.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vesk::platform {
namespace {

// An empty result means no fault. It tests false when it holds an error, so in the callers
// "!failed" is the failure case.
SysResult<void> fault(std::string_view operation) {
    if (const auto error = injected_fault(operation, ""))
        return *error;
    return {};
}

} // namespace

RestartSession::RestartSession(RestartSession&& other) noexcept
    : m_processes(std::move(other.m_processes)), m_open(std::exchange(other.m_open, false)) {}

RestartSession& RestartSession::operator=(RestartSession&& other) noexcept {
    m_processes = std::move(other.m_processes);
    // The source is left closed, so the moved list does not stay open in two sessions.
    m_open = std::exchange(other.m_open, false);
    return *this;
}

SysResult<RestartSession> RestartSession::start() {
    if (auto failed = fault("restart-start"); !failed)
        return failed.error();
    RestartSession session;
    session.m_open = true;
    return session;
}

SysResult<void> RestartSession::register_processes(std::span<const ProcessIdentity> processes) {
    if (!m_open)
        return SysError::InvalidParameter;
    if (auto failed = fault("restart-register"); !failed)
        return failed;
    m_processes.insert(m_processes.end(), processes.begin(), processes.end());
    return {};
}

SysResult<void> RestartSession::shutdown() {
    if (!m_open)
        return SysError::InvalidParameter;
    if (auto failed = fault("restart-shutdown"); !failed)
        return failed;
    for (const ProcessIdentity& registered : m_processes) {
        auto process = open_process(registered.process_id);
        if (!process)
            continue; // already gone
        // Through the open handle: the id may meanwhile name another process.
        const auto started = process_start_time(*process);
        if (!started || *started != registered.process_start)
            continue;
        // ESRCH means the process ended after its start time was read, which is the wanted
        // outcome. Another error ends the loop, with earlier processes already signalled.
        if (::syscall(SYS_pidfd_send_signal, process->native(), SIGTERM, nullptr, 0u) != 0 && errno != ESRCH)
            return sys_error_from_errno(errno);
    }
    return {};
}

SysResult<void> RestartSession::end() {
    if (!m_open)
        return SysError::InvalidParameter;
    // Closed before the fault is consulted, so a reported failure still leaves the session ended.
    m_open = false;
    m_processes.clear();
    return fault("restart-end");
}

} // namespace vesk::platform

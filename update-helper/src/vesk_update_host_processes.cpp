/*
 * Finds the processes that run the host's image and asks them to end through a restart session.
 * The snapshot is narrowed by file name and then by final image path, and the identities kept hold
 * their process handles until the wait is over. The session is given ids and start times, while
 * the wait asks the handles whether the processes have gone. The caller must already hold a
 * barrier for the same workspace, service and executable.
 */
#include "vesk_update_host_processes.h"

#include "platform/clock.h"
#include "platform/test_hooks.h"
#include "vesk_update_paths.h"
#include "vesk_update_process_identity.h"
#include "vesk_update_unicode.h"

#include <cstdio>
#include <vector>

namespace vesk {
namespace {

// Ends the session when the step is left while it is still open, also by an exception.
class SessionGuard {
public:
    explicit SessionGuard(platform::RestartSession& session) : m_session(session) {}
    ~SessionGuard() {
        if (m_session.open())
            end_restart_session(m_session);
    }
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

private:
    // Held by reference, so the session must outlive the guard.
    platform::RestartSession& m_session;
};

// The host processes of the snapshot: those named like the image whose final image path is the
// host's.
Result<std::vector<ProcessIdentity>> find_host_processes(std::string_view host_image) {
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as
    // the name.
    const std::string_view name = host_image.substr(host_image.rfind('\\') + 1);
    const auto snapshot = platform::process_snapshot();
    if (!snapshot)
        return ErrorWord("process-snapshot");
    const std::uint32_t own_id = platform::current_process_id();
    std::vector<ProcessIdentity> kept;
    std::size_t counted = 0;
    for (const platform::ProcessEntry& entry : *snapshot) {
        // Entries are counted before they are filtered, so the 16385th fails the step whatever its
        // name is.
        if (++counted > max_snapshot_entries)
            return ErrorWord("process-count");
        // The name test needs no handle, so processes with other names are not opened.
        if (entry.process_id == own_id || !equals_ignoring_ascii_case(entry.exe_name, name))
            continue;
        auto identity = open_process_identity(entry.process_id);
        if (!identity) {
            if (identity.error() == "health-process-exited")
                continue;
            return identity.error();
        }
        if (!paths_equal(identity->image, host_image))
            continue; // its handle closes here
        // Tested before the push: 64 processes fit, and a 65th match fails the step.
        if (kept.size() == max_host_processes)
            return ErrorWord("process-count");
        kept.push_back(std::move(*identity));
    }
    return kept;
}

// Polls until none of them runs, at most 5 s after the first test.
Result<void> wait_for_host_processes(const std::vector<ProcessIdentity>& processes) {
    const auto began = platform::steady_now();
    while (true) {
        bool one_runs = false;
        for (const ProcessIdentity& process : processes) {
            const auto running = check_process_running(process.handle);
            // The error "health-process-exited" is the wanted outcome here; other errors end the
            // wait.
            if (running) {
                one_runs = true;
            } else if (running.error() != "health-process-exited") {
                return running.error();
            }
        }
        if (!one_runs)
            return {};
        // The cast drops fractions: 4.9 s counts as 4 and polls again, 5.0 s refuses. The
        // processes are tested before the clock, so one that ends during the last sleep still
        // counts as closed.
        const auto whole_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(platform::steady_now() - began);
        if (whole_seconds >= host_close_bound)
            return ErrorWord("process-close-refused");
        platform::sleep_for(host_close_poll);
    }
}

} // namespace

void end_restart_session(platform::RestartSession& session) {
    if (!session.end())
        std::fputs("Update restart session cleanup failed\n", stderr);
}

Result<void> close_host_processes(std::string_view image_path, std::string_view workspace_root,
                                  const Identity& identity, const UpdateBarrier& barrier) {
    if (auto same = check_barrier_identity(barrier, workspace_root, identity.service, identity.executable);
        !same)
        return same;
    const auto host_image = resolve_canonical(image_path, "process-image");
    if (!host_image)
        return host_image.error();
    if (!utf8_code_points(host_image->substr(host_image->rfind('\\') + 1)))
        return ErrorWord("process-image");

    const auto kept = find_host_processes(*host_image);
    if (!kept)
        return kept.error();
    if (kept->empty())
        return {};

    auto session = platform::RestartSession::start();
    if (!session)
        return ErrorWord("process-close-session");
    // Covers an exception from the steps below. On the normal way out the explicit call ends the
    // session, and the guard acts only if it is still open.
    SessionGuard guard(*session);
    std::vector<platform::ProcessIdentity> pairs;
    // Windows reuses process ids, so the start time goes along to tell the process found from a
    // later one with its id.
    for (const ProcessIdentity& process : *kept)
        pairs.push_back({process.process_id, process.started});
    // A lambda, so that an early return from any of its steps still reaches the single end of the
    // session below.
    const auto result = [&]() -> Result<void> {
        if (!session->register_processes(pairs))
            return ErrorWord("process-close-register");
        if (!session->shutdown())
            return ErrorWord("process-close-refused");
        platform::crash_point("closing-after-shutdown");
        // A successful shutdown call is not taken as proof; the kept handles must show that the
        // processes have ended.
        return wait_for_host_processes(*kept);
    }();
    end_restart_session(*session);
    return result;
}

} // namespace vesk

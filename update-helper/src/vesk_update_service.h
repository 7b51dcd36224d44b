// The host service "Tavrix" through the service control manager: opening and proving it, the
// configuration snapshot that every later operation compares against, starting and stopping with
// a bounded wait, switching it to automatic start, and its running process.
//
// Every operation runs inside a blocking worker; one HostService is used by one step at a time.
#pragma once

#include "platform/service_control.h"
#include "vesk_update_error.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk {

// An open service with the rights query-config, query-status, start and stop, its name, the
// configuration snapshot taken when it was opened and whether it was running then. Owns its
// handle. Shared between the steps of one operation; configure_service needs the only holder.
class HostService {
public:
    HostService(platform::ServiceHandle handle, std::string name, platform::ServiceConfig snapshot,
                bool running)
        : m_handle(std::move(handle)), m_name(std::move(name)), m_snapshot(std::move(snapshot)),
          m_running(running) {}

    const platform::ServiceHandle& handle() const { return m_handle; }
    const std::string& name() const { return m_name; }
    const platform::ServiceConfig& snapshot() const { return m_snapshot; }
    bool running() const { return m_running; }

    // Only configure_service replaces the snapshot.
    void replace_snapshot(platform::ServiceConfig snapshot) { m_snapshot = std::move(snapshot); }

private:
    platform::ServiceHandle m_handle;
    std::string m_name;
    platform::ServiceConfig m_snapshot;
    bool m_running = false;
};

using SharedHostService = std::shared_ptr<HostService>;

// All nine fields equal; the binary path compared as a path.
bool service_configs_equal(const platform::ServiceConfig& a, const platform::ServiceConfig& b);

// Connects, opens the service by name (access 0x35) and proves it: command line, executable,
// type, account, start type, stable state. Words: "service-manager", "service-open",
// "service-config", "service-command", the service command rule's, "service-identity",
// "service-disabled", "service-status", "service-not-stable".
Result<SharedHostService> open_host_service(std::string_view service_name,
                                            std::string_view expected_executable);

// The configuration now, against the snapshot: "service-config", "service-config-changed".
Result<void> check_service_config(const HostService& service);

// Words: the configuration check's, "service-status", "service-not-stopped".
Result<void> require_service_stopped(const HostService& service);

// The service's running process as the manager names it.
struct ServiceProcess {
    std::uint32_t process_id = 0;
    std::string executable; // from the command line, as written there
    std::string service_name;
};

// Words: the configuration check's, "service-status", "service-not-running", "service-process-id",
// "service-command" and the service command rule's.
Result<ServiceProcess> query_service_process(const HostService& service);

// The clock of the start and stop wait; tests pass one that only pretends to sleep.
class ServiceWaitClock {
public:
    virtual ~ServiceWaitClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

inline constexpr std::chrono::seconds service_wait_bound{30};
inline constexpr std::chrono::milliseconds service_poll_interval{100};

// Brings the service to running (true) or stopped (false) and waits, polling every 100 ms, at
// most 30 s from just before the request. Words: the configuration check's, "service-status",
// "service-not-stable", "service-start", "service-stop", "service-transition-failed",
// "service-timeout".
Result<void> set_service_running(const HostService& service, bool running);
Result<void> set_service_running(const HostService& service, bool running, ServiceWaitClock& clock);

// An on-demand service becomes automatic; an automatic one is left alone. The caller holds the
// only reference. Words: the configuration check's, "service-start-mode", "service-manager",
// "service-open", "service-config", "service-config-changed".
Result<void> configure_service(HostService& service);

// Closes a handle that configure_service opened; a failure prints one line and goes on.
void close_service_handle(platform::ServiceHandle& handle);
void close_service_handle(platform::ServiceManagerHandle& handle);

} // namespace vesk

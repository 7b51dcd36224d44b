/*
 * Opens the host service through the service control manager, proves that it is the expected one,
 * and starts, stops or reconfigures it. open_host_service stores the configuration it checked as a
 * snapshot in the HostService. The later operations begin by comparing the live configuration with
 * that snapshot, so a change made in between stops them before they act. configure_service is the
 * one place here that replaces the snapshot, after its own change has been read back.
 */
#include "vesk_update_service.h"

#include "vesk_update_paths.h"
#include "vesk_update_rules.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace vesk {
namespace {

using platform::ServiceConfig;
using platform::ServiceState;

constexpr std::uint32_t host_service_access = platform::service_query_config |
                                              platform::service_query_status | platform::service_start |
                                              platform::service_stop;
// Query config 0x01, query status 0x04, start 0x10 and stop 0x20 add up to 0x35. The right to
// change the configuration is left out, so configure_service opens a handle of its own.
static_assert(host_service_access == 0x35);

constexpr std::string_view local_system = "LocalSystem";
constexpr char service_cleanup_failed_line[] = "Installer service handle cleanup failed\n";

constexpr std::uint32_t state(ServiceState value) {
    return static_cast<std::uint32_t>(value);
}

// The steady clock does not jump when the system time is set, so the wait keeps its length.
class SteadyWaitClock final : public ServiceWaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

Result<std::uint32_t> read_state(const HostService& service) {
    const auto status = service.handle().query_status();
    if (!status)
        return ErrorWord("service-status");
    return status->current_state;
}

} // namespace

// The binary path goes through paths_equal, while the other fields must match exactly.
bool service_configs_equal(const ServiceConfig& a, const ServiceConfig& b) {
    return a.service_type == b.service_type && a.start_type == b.start_type &&
           a.error_control == b.error_control && paths_equal(a.binary_path, b.binary_path) &&
           a.load_order_group == b.load_order_group && a.tag_id == b.tag_id &&
           a.dependencies == b.dependencies && a.account_name == b.account_name &&
           a.display_name == b.display_name;
}

Result<SharedHostService> open_host_service(std::string_view service_name,
                                            std::string_view expected_executable) {
    auto manager = platform::ServiceManagerHandle::connect(platform::sc_manager_connect);
    if (!manager)
        return ErrorWord("service-manager");
    auto handle = manager->open_service(service_name, host_service_access);
    // The connection is not needed beyond opening the service.
    manager.reset();
    if (!handle)
        return ErrorWord("service-open");
    auto config = handle->query_config();
    if (!config)
        return ErrorWord("service-config");
    const auto executable = check_service_command(config->binary_path);
    if (!executable)
        return executable.error();
    // The name alone does not identify the service; it must also run the expected program, in its
    // own process and as LocalSystem.
    if (!paths_equal(*executable, expected_executable))
        return ErrorWord("service-identity");
    if (config->service_type != platform::service_win32_own_process)
        return ErrorWord("service-identity");
    if (!config->account_name || !equals_ignoring_ascii_case(*config->account_name, local_system)) {
        return ErrorWord("service-identity");
    }
    // Windows refuses to start a disabled service, so a stopped one could not be brought back up.
    if (config->start_type == static_cast<std::uint32_t>(platform::ServiceStartType::Disabled)) {
        return ErrorWord("service-disabled");
    }
    const auto status = handle->query_status();
    if (!status)
        return ErrorWord("service-status");
    // A pending or paused service is refused, because its state could not be recorded as the plain
    // running or not running kept below.
    if (status->current_state != state(ServiceState::Stopped) &&
        status->current_state != state(ServiceState::Running)) {
        return ErrorWord("service-not-stable");
    }
    const bool running = status->current_state == state(ServiceState::Running);
    return std::make_shared<HostService>(std::move(*handle), std::string(service_name), std::move(*config),
                                         running);
}

Result<void> check_service_config(const HostService& service) {
    const auto config = service.handle().query_config();
    if (!config)
        return ErrorWord("service-config");
    if (!service_configs_equal(*config, service.snapshot()))
        return ErrorWord("service-config-changed");
    return {};
}

// The configuration is compared first, so "stopped" is reported about the service that was opened
// and not about a changed one.
Result<void> require_service_stopped(const HostService& service) {
    if (auto checked = check_service_config(service); !checked)
        return checked;
    const auto current = read_state(service);
    if (!current)
        return current.error();
    if (*current != state(ServiceState::Stopped))
        return ErrorWord("service-not-stopped");
    return {};
}

Result<ServiceProcess> query_service_process(const HostService& service) {
    if (auto checked = check_service_config(service); !checked)
        return checked.error();
    const auto status = service.handle().query_status();
    if (!status)
        return ErrorWord("service-status");
    if (status->current_state != state(ServiceState::Running))
        return ErrorWord("service-not-running");
    // A process id of 0 names no service process, so it is refused even when the state says
    // running.
    if (status->process_id == 0)
        return ErrorWord("service-process-id");
    // The snapshot serves here because it has just been found equal to the live configuration.
    auto executable = check_service_command(service.snapshot().binary_path);
    if (!executable)
        return executable.error();
    return ServiceProcess{status->process_id, std::move(*executable), service.name()};
}

Result<void> set_service_running(const HostService& service, bool running) {
    SteadyWaitClock clock;
    return set_service_running(service, running, clock);
}

Result<void> set_service_running(const HostService& service, bool running, ServiceWaitClock& clock) {
    if (auto checked = check_service_config(service); !checked)
        return checked;
    const std::uint32_t target = state(running ? ServiceState::Running : ServiceState::Stopped);
    const std::uint32_t opposite = state(running ? ServiceState::Stopped : ServiceState::Running);
    const std::uint32_t pending = state(running ? ServiceState::StartPending : ServiceState::StopPending);
    const auto current = read_state(service);
    if (!current)
        return current.error();
    // No request is sent when the service is already there, which makes a repeated call harmless.
    if (*current == target)
        return {};
    // Only the opposite stable state is a valid start. A service already in transition or paused
    // is not touched.
    if (*current != opposite)
        return ErrorWord("service-not-stable");

    // The time is taken before the request, so time spent inside start or stop counts towards the
    // bound.
    const auto started = clock.now();
    if (running ? !service.handle().start() : !service.handle().stop()) {
        return running ? ErrorWord("service-start") : ErrorWord("service-stop");
    }
    while (true) {
        // Repeated in each round, so a change of configuration during the transition ends the wait
        // with its own word.
        if (auto checked = check_service_config(service); !checked)
            return checked;
        const auto now_state = read_state(service);
        if (!now_state)
            return now_state.error();
        if (*now_state == target)
            return {};
        // Anything but the pending state is a failure. A start that goes from StartPending back to
        // Stopped ends here instead of waiting for the timeout.
        if (*now_state != pending)
            return ErrorWord("service-transition-failed");
        const auto elapsed = clock.now() - started;
        if (elapsed >= service_wait_bound)
            return ErrorWord("service-timeout");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(service_wait_bound - elapsed);
        // Sleeps for the poll interval or for what is left, whichever is shorter. With under a
        // millisecond left the cast gives 0, and raising it to 1 avoids a loop without sleep.
        clock.sleep_for(std::min(service_poll_interval, std::max(left, std::chrono::milliseconds(1))));
    }
}

Result<void> configure_service(HostService& service) {
    if (auto checked = check_service_config(service); !checked)
        return checked;
    const auto start_type = static_cast<platform::ServiceStartType>(service.snapshot().start_type);
    if (start_type == platform::ServiceStartType::Automatic)
        return {};
    // Only a change from on-demand to automatic is made; other start types are refused.
    if (start_type != platform::ServiceStartType::OnDemand)
        return ErrorWord("service-start-mode");

    auto manager = platform::ServiceManagerHandle::connect(platform::sc_manager_connect);
    if (!manager)
        return ErrorWord("service-manager");
    auto change = manager->open_service(service.name(), platform::service_change_config);
    // The lambda gathers the early returns into one result, so the handles below are closed on the
    // failing paths as well.
    const auto result = [&]() -> Result<void> {
        if (!change)
            return ErrorWord("service-open");
        if (!change->change_start_type(platform::ServiceStartType::Automatic))
            return ErrorWord("service-start-mode");
        // Read back through the original handle. The start type may be the only difference from
        // the snapshot; anything else means that the configuration changed as well.
        const auto config = service.handle().query_config();
        if (!config)
            return ErrorWord("service-config");
        ServiceConfig expected = service.snapshot();
        expected.start_type = static_cast<std::uint32_t>(platform::ServiceStartType::Automatic);
        if (!service_configs_equal(*config, expected))
            return ErrorWord("service-config-changed");
        // Without the new snapshot, the next check_service_config would report this change as
        // "service-config-changed".
        service.replace_snapshot(*config);
        return {};
    }();
    // The handle exists only if the open succeeded. A failed close prints a line and leaves the
    // result as it is.
    if (change)
        close_service_handle(*change);
    close_service_handle(*manager);
    return result;
}

void close_service_handle(platform::ServiceHandle& handle) {
    if (!handle.close())
        std::fputs(service_cleanup_failed_line, stderr);
}

void close_service_handle(platform::ServiceManagerHandle& handle) {
    if (!handle.close())
        std::fputs(service_cleanup_failed_line, stderr);
}

} // namespace vesk

// The stand-in service control manager's registry: one JSON file per service in the folder
// "services" under the Windows root, all guarded by the exclusive flock on "services/manager.lock"
// so that several processes can use it at once.
//
// A service's state is worked out when it is read: a start or stop request is remembered with its
// instant, and the switches decide what the manager reports while and after it is handled. Tests
// install services and set the switches through the functions at the end; the helper reaches the
// store only through service_control.h.
#pragma once

#include "platform/service_control.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vesk::platform {

// What tests can make the stand-in manager do.
struct ServiceSwitches {
    // A start (stop) request is reported as start (stop) pending for this long.
    std::uint32_t start_pending_ms = 0;
    std::uint32_t stop_pending_ms = 0;
    // A start request never starts the process: after the pending time the service is stopped.
    bool start_falls_back = false;
    // The status names process id 0 while the service runs.
    bool report_pid_zero = false;
    // A start request, a stop request or a start-type change ("start", "stop", "configure") also
    // changes the display name, as another administrator might at that moment.
    std::string tamper_on;
    // Every configuration change is refused.
    bool refuse_config_change = false;
    // Closing a handle of this service fails (the handle is released all the same).
    bool close_fails = false;
    // A service process that ends by itself is started again (a new process id), like the
    // manager's recovery action.
    bool restart_on_exit = false;
    // Added to the environment of the service's process.
    std::map<std::string, std::string> environment;

    friend bool operator==(const ServiceSwitches&, const ServiceSwitches&) = default;
};

// One service as the store keeps it.
struct ServiceRecord {
    ServiceConfig config;
    ServiceSwitches switches;
    bool want_running = false;         // the last request: start (true) or stop (false)
    std::int64_t request_at_ms = 0;    // CLOCK_BOOTTIME of that request, shared by all processes
    std::uint32_t pid = 0;             // the service's process while one was started
    std::uint64_t pid_start_ticks = 0; // its start time in clock ticks, against pid reuse
    std::string log_path;              // not stored: "<store>/<name>.log", set when it is read
};

// Names the descriptor on which a started service process writes one byte once it is ready, as
// a Windows service reports "running" to its manager.
inline constexpr char service_ready_variable[] = "VESKARA_SERVICE_READY_FD";

// Names the file a started service process logs to. Like a Windows service, the process has its
// standard input, output and error on the null device: it inherits nothing of whoever started it.
inline constexpr char service_log_variable[] = "VESKARA_SERVICE_LOG";

// The folder of the store, from the Windows root; nullopt while the root is unset.
std::optional<std::string> service_store_folder();

// Runs `change` on the service's record under the store lock and writes it back when `change`
// returns true. False when the service is not installed, the store is missing or a write fails.
bool update_service_record(const std::string& store, std::string_view name,
                           const std::function<bool(ServiceRecord&)>& change);
std::optional<ServiceRecord> read_service_record(const std::string& store, std::string_view name);

// State and process id as the manager reports them now; moves a request whose pending time is
// over to its end state (starting or ending the process as needed).
ServiceStatus current_service_status(ServiceRecord& record);

// Starts the record's executable with " --service" (the Windows path mapped to its drive folder)
// as a new session, not as a child of the caller, its standard streams on the null device; false
// when it cannot be started.
bool spawn_service_process(ServiceRecord& record);
// Ends the record's process and waits until it has gone (SIGTERM, then SIGKILL after a bound).
void end_service_process(ServiceRecord& record);
bool service_process_alive(const ServiceRecord& record);

// The manager's requests on a record, made under the store lock. A start needs a stopped service,
// a stop a running one; a start-type change fails while the switch refuses it.
bool request_service_start(ServiceRecord& record);
bool request_service_stop(ServiceRecord& record);
bool request_service_start_type(ServiceRecord& record, std::uint32_t start_type);

// For tests: creating the store, installing a service, changing its switches or configuration,
// and ending every service process at the end of a test.
bool create_service_store();
bool install_service(std::string_view name, const ServiceConfig& config);
bool set_service_switches(std::string_view name, const ServiceSwitches& switches);
bool set_service_config(std::string_view name, const ServiceConfig& config);
std::optional<ServiceRecord> service_record(std::string_view name);
void stop_all_services();

} // namespace vesk::platform

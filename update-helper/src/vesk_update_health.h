// The health check: asks the running host over its pipe whether it is healthy, checks every
// statement of the answer against what the operating system reports about the service process
// and its worker, and returns a report that keeps both processes open.
//
// run_health_check runs on the run time's single thread and never blocks it: the pipe and the
// timers are awaited there, the service queries run one at a time on the blocking pool.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_process_identity.h"
#include "vesk_update_runtime.h"
#include "vesk_update_service.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// "\\.\pipe\" + the host service name + "\query_vxn_update_health".
std::string health_pipe_name();

// What a passed check returns. Owns both handles; they are only ever waited on with a zero time.
struct HealthReport {
    std::string native_version; // the expected version the check was run with
    ProcessIdentity host;       // the process the service control manager names
    ProcessIdentity worker;     // the second process named in the answer
};

// The check's limits, on the run time's monotonic clock. Tests shorten them.
struct HealthTimings {
    std::chrono::milliseconds check{15'000};       // the whole check after the first query
    std::chrono::milliseconds attempt{5'000};      // one attempt
    std::chrono::milliseconds connect{1'000};      // connecting within one attempt
    std::chrono::milliseconds busy_pause{50};      // between connection tries while the pipe is busy
    std::chrono::milliseconds retry_pause{250};    // after a failed attempt
    std::chrono::milliseconds settle_pause{2'000}; // after a passed attempt, before the final comparison
};

// Words: "health-worker", "health-timeout", "health-service-changed", those of
// query_service_process, and "health-image", "health-process-exited", "health-process-state"
// from the final comparison. An attempt's own words never leave the check.
asio::awaitable<Result<HealthReport>> run_health_check(Runtime& runtime, SharedHostService service,
                                                       std::string expected_version,
                                                       HealthTimings timings = {});

// One attempt against the service process S: connect, exchange, check the answer and both
// processes. Its words only decide that another attempt follows; exposed for tests.
asio::awaitable<Result<HealthReport>> run_health_attempt(const ServiceProcess& service_process,
                                                         std::string expected_version, HealthTimings timings);

// The service still runs the examined host, in the examined worker's company: the callers pass a
// fresh query's process id and executable and the check's version. Words: "health-image",
// "health-service-changed", "health-process-exited", "health-process-state".
Result<void> check_host_process(const HealthReport& report, std::uint32_t process_id,
                                std::string_view executable, std::string_view version);

// Both processes still run: "health-process-exited", "health-process-state".
Result<void> check_health_processes(const HealthReport& report);

} // namespace vesk

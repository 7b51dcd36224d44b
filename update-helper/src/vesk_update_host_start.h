// Admitting a fresh installation to updates ("--initialize") and starting its host
// ("--start-host"): the installed host, its service and the helper's own copy in the installation
// must be the expected ones; the workspace and the sessions registry are created where missing;
// the started host is checked over its health pipe and only then set to start automatically.
#pragma once

#include "vesk_update_barrier.h"
#include "vesk_update_error.h"
#include "vesk_update_health.h"
#include "vesk_update_runtime.h"
#include "vesk_update_service.h"
#include "vesk_update_workspace.h"

#include <optional>

namespace vesk {

inline constexpr char helper_file_name[] = "veskara-update-helper.exe";

// Handed from the start-host worker to the steps after it; the shared barrier stays held
// through the health check and the closing step.
struct StartHostState {
    PrivateDirectory workspace_root;
    SessionBarrier barrier;
    SharedHostService service;
};

// The initialize worker. Words: read_service_image's, "version", "bootstrap-unsupported-version",
// require_service_stopped's, "handoff-installation", "helper-entry", "tree-permissions" and the
// descriptor words, check_bootstrap_images', the workspace's, "sessions-image", and
// initialize_sessions_registry's ("sessions-already-initialized" among them).
Result<void> initialize_worker();

// Step A of start-host: admission where it has not happened, the shared barrier, the registry
// and pending recoveries checked, the service started. Words: those of initialize_worker (with
// "helper-entry" where it says "handoff-installation"), "workspace-open", "sessions-read", the
// barrier's ("update-in-progress"), the registry's, "update-recovery-required" and the start's.
Result<StartHostState> start_host_worker();

// Step B's restore after an unhealthy start: a service that was stopped is stopped again.
Result<void> restore_initial_host(const HostService& service);

// Step C on a healthy host. Words: query_service_process', check_host_process', "installer-
// service-shared" (another holder of the service), configure_service's, "health-process-exited",
// "health-process-state".
Result<void> closing_worker(StartHostState& state, const HealthReport& report);

// The whole of "--start-host": its word on failure ("installer-worker" for a worker that cannot be
// joined), and whether an unhealthy host's service could not be put back.
struct StartHostResult {
    Result<void> result;
    bool restore_failed = false;
};
asio::awaitable<StartHostResult> start_host(Runtime& runtime, HealthTimings timings = {});

// "--initialize": nothing when the worker's task cannot be joined.
asio::awaitable<std::optional<Result<void>>> initialize(Runtime& runtime);

} // namespace vesk

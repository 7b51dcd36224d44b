/*
 * Admits an installation into the sessions registry and starts its host service, with blocking
 * work run as tasks that coroutines await. Both workers first require that the installed host has
 * the helper's version and that the running program is the helper beside it. start_host then goes
 * through three steps: start_host_worker starts the service and hands over a StartHostState, the
 * health check produces a report, and closing_worker matches the live process with that report and
 * configures the service. The state keeps the barrier held between these steps. After a failed
 * health check restore_initial_host runs instead of the closing step.
 */
#include "vesk_update_host_start.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "vesk_update_bootstrap.h"
#include "vesk_update_build_values.h"
#include "vesk_update_journal.h"
#include "vesk_update_paths.h"
#include "vesk_update_rules.h"
#include "vesk_update_service_image.h"
#include "vesk_update_sessions.h"
#include "vesk_update_unicode.h"

#include <cstdio>
#include <string>

namespace vesk {
namespace {

// Shared checks 1 and 2: the installed host, of exactly the helper's own version.
Result<ServiceImage> read_admissible_image() {
    auto image = read_service_image();
    if (!image)
        return image.error();
    const auto installed = parse_version(image->version);
    if (!installed)
        return installed.error();
    const auto own = parse_version(helper_version());
    // An own version that cannot be parsed counts as unsupported, while a bad installed version
    // has already returned the parser's word.
    if (!own || *installed != *own)
        return ErrorWord("bootstrap-unsupported-version");
    return image;
}

// The running program's own path, canonical (GetModuleFileNameW, then resolved).
Result<std::string> own_program_path() {
    const auto self = platform::open_process(platform::current_process_id());
    if (!self)
        return ErrorWord("helper-entry");
    const auto image = platform::process_image_path(*self);
    if (!image)
        return ErrorWord("helper-entry");
    return resolve_canonical(*image, "helper-entry");
}

// Shared checks 3 and 4: this program is the installation's own helper, with sound access rights.
Result<void> check_helper_entry(std::string_view canonical_executable, ErrorWord no_parent) {
    // For C:\App\host.exe the last backslash is at index 6, so the helper is looked for in C:\App.
    // A path with no separator, or with its only one at index 0, has no usable parent; the caller
    // chooses the word for that case.
    const auto separator = canonical_executable.rfind('\\');
    if (separator == std::string_view::npos || separator == 0)
        return no_parent;
    const auto entry = resolve_canonical(
        join_path(canonical_executable.substr(0, separator), helper_file_name), "helper-entry");
    if (!entry)
        return entry.error();
    const auto own = own_program_path();
    if (!own)
        return own.error();
    // Both sides are resolved paths, so a copy of the helper started from another folder fails
    // here even if its contents are the same.
    if (!paths_equal(*entry, *own))
        return ErrorWord("helper-entry");
    // Sharing for reading alone makes other opens for writing fail while the permissions are
    // checked through this handle.
    const auto file = platform::open_file(
        *own, {platform::Access::Read, platform::Share::Read, platform::Disposition::OpenExisting});
    if (!file)
        return ErrorWord("helper-entry");
    return check_tree_permissions(*file);
}

// The registry is created and later required with this same pair, so both workers must build it
// here from the canonical path.
Result<Identity> host_identity(const std::string& canonical_executable) {
    if (!utf8_code_points(canonical_executable))
        return ErrorWord("sessions-image");
    return Identity{std::string(host_service_name()), canonical_executable};
}

// The admission of a stopped host into an existing workspace root; the images are released again.
Result<void> admit(const HostService& service, const std::string& executable, std::string_view root,
                   const Identity& identity) {
    if (auto stopped = require_service_stopped(service); !stopped)
        return stopped;
    // The result stays in scope until the registry has been written, so whatever it holds is kept
    // that long.
    const auto bootstrap = check_bootstrap_images(executable);
    if (!bootstrap)
        return bootstrap.error();
    return initialize_sessions_registry(root, identity, *bootstrap);
}

// Step A4: the registry is looked up and, where missing, the installation admitted.
Result<void> admit_where_unregistered(const HostService& service, const std::string& executable,
                                      const PrivateDirectory& root, const Identity& identity) {
    const auto registry = platform::attributes_no_follow(join_path(root.path(), sessions_file_name));
    if (registry)
        return {};
    // Only NotFound leads to admission. After another error the registry may well exist, and
    // admitting again would be wrong.
    if (registry.error() != platform::SysError::NotFound)
        return ErrorWord("sessions-read");
    return admit(service, executable, root.path(), identity);
}

} // namespace

// The version, service, entry and image checks come before create_workspace_root, so a failure in
// one of them leaves no new workspace behind. An existing registry is not looked for here;
// initialize_sessions_registry reports it.
Result<void> initialize_worker() {
    const auto image = read_admissible_image();
    if (!image)
        return image.error();
    if (auto stopped = require_service_stopped(*image->service); !stopped)
        return stopped;
    if (auto entry = check_helper_entry(image->canonical_executable, "handoff-installation"); !entry)
        return entry;
    const auto bootstrap = check_bootstrap_images(image->canonical_executable);
    if (!bootstrap)
        return bootstrap.error();
    const auto root = create_workspace_root();
    if (!root)
        return root.error();
    const auto identity = host_identity(image->canonical_executable);
    if (!identity)
        return identity.error();
    return initialize_sessions_registry(root->path(), *identity, *bootstrap);
}

// Tells three situations apart: no workspace root, where root and registry are both made here; a
// root without a registry, which admit_where_unregistered completes; and both present, where work
// goes straight on to the barrier. The service is started last, after the checks have passed.
Result<StartHostState> start_host_worker() {
    auto image = read_admissible_image();
    if (!image)
        return image.error();
    const HostService& service = *image->service;
    const std::string& executable = image->canonical_executable;
    if (auto entry = check_helper_entry(executable, "helper-entry"); !entry)
        return entry.error();
    const auto identity = host_identity(executable);
    if (!identity)
        return identity.error();

    const auto root_path = workspace_root();
    if (!root_path)
        return root_path.error();
    // Optional because the directory comes from one of two branches, opened or created, and is
    // moved in from there.
    std::optional<PrivateDirectory> root;
    if (const auto found = platform::attributes_no_follow(*root_path); found) {
        auto opened = open_workspace_root();
        if (!opened)
            return opened.error();
        root.emplace(std::move(*opened));
    } else if (found.error() == platform::SysError::NotFound) {
        // A fresh installation: admitted here, in the root created for it.
        if (auto stopped = require_service_stopped(service); !stopped)
            return stopped.error();
        const auto bootstrap = check_bootstrap_images(executable);
        if (!bootstrap)
            return bootstrap.error();
        auto created = create_workspace_root();
        if (!created)
            return created.error();
        if (auto admitted = initialize_sessions_registry(created->path(), *identity, *bootstrap); !admitted)
            return admitted.error();
        root.emplace(std::move(*created));
    } else {
        return ErrorWord("workspace-open");
    }
    // After the fresh branch above the registry already exists, so this call finds it and returns
    // at once.
    if (auto admitted = admit_where_unregistered(service, executable, *root, *identity); !admitted)
        return admitted.error();

    // Taken before the registry and the journals are read, and moved into the returned state, so
    // that it covers the check and the start that rests on it.
    auto barrier = acquire_session_barrier(root->path(), false);
    if (!barrier)
        return barrier.error();
    if (auto registry = require_sessions_registry(root->path(), *identity); !registry)
        return registry.error();
    // No own transaction is named, so any unfinished one in the workspace prevents the start.
    if (auto pending = check_pending_recoveries(*root, std::nullopt); !pending)
        return pending.error();

    if (auto started = set_service_running(service, true); !started) {
        // A failed start can leave the service partly started. Unless it was found running, it is
        // stopped again; a failure of that stop is printed, and the word of the start is still the
        // one returned.
        if (!service.running() && !set_service_running(service, false))
            std::fputs("Failed initial host startup requires administrator review\n", stderr);
        return started.error();
    }
    // The service is moved out of the image, not copied, because closing_worker accepts just one
    // holder.
    return StartHostState{std::move(*root), std::move(*barrier), std::move(image->service)};
}

// running() tells how the service was found, so one that ran before the start is left running.
Result<void> restore_initial_host(const HostService& service) {
    if (service.running())
        return {};
    return set_service_running(service, false);
}

// The process is queried afresh and compared with the report, so a host replaced by another
// process since the health check is refused before the service is configured.
Result<void> closing_worker(StartHostState& state, const HealthReport& report) {
    const auto process = query_service_process(*state.service);
    if (!process)
        return process.error();
    if (auto same = check_host_process(report, process->process_id, process->executable, helper_version());
        !same)
        return same;
    // The count of 1 is the state's own pointer; a copy still held elsewhere makes it 2 and stops
    // the step.
    if (state.service.use_count() != 1)
        return ErrorWord("installer-service-shared");
    if (auto configured = configure_service(*state.service); !configured)
        return configured;
    // Comes last, so that a host which ended while its service was being configured still fails
    // the step.
    return check_health_processes(report);
}

asio::awaitable<StartHostResult> start_host(Runtime& runtime, HealthTimings timings) {
    auto starting = [] { return start_host_worker(); };
    // Two layers come back: an empty optional means the task could not be joined, and the Result
    // inside carries the worker's own word.
    auto started = co_await run_blocking(runtime, "start-host", std::move(starting));
    if (!started)
        co_return StartHostResult{ErrorWord("installer-worker")};
    if (!*started)
        co_return StartHostResult{started->error()};
    StartHostState state = std::move(**started);

    auto report = co_await run_health_check(runtime, state.service, std::string(helper_version()), timings);
    if (!report) {
        // A raw pointer adds no holder. It stays valid because state lives in this coroutine,
        // which waits for the task.
        auto restoring = [service = state.service.get()] { return restore_initial_host(*service); };
        const auto restored = co_await run_blocking(runtime, "start-host-restore", std::move(restoring));
        // The health check's word is returned either way. The flag is true when the restore task
        // could not be joined or when the restore itself failed.
        co_return StartHostResult{report.error(), !restored || !*restored};
    }

    // The state moves into the task whole: the service must have no other holder there.
    auto closing = [state = std::move(state), report = std::move(*report)]() mutable {
        return closing_worker(state, report);
    };
    auto closed = co_await run_blocking(runtime, "start-host-closing", std::move(closing));
    if (!closed)
        co_return StartHostResult{ErrorWord("installer-worker")};
    co_return StartHostResult{*closed};
}

asio::awaitable<std::optional<Result<void>>> initialize(Runtime& runtime) {
    auto work = [] { return initialize_worker(); };
    co_return co_await run_blocking(runtime, "initialize", std::move(work));
}

} // namespace vesk

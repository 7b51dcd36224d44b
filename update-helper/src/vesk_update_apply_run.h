// The apply run of the helper copy ("--apply"): the apply entry, the old host's health, the
// quiescing worker, activation, the new host's health and the commit, each awaited before the
// next; a failure before the installation is touched is left to the recovery worker, one after
// activation has begun is rolled back here.
#pragma once

#include "vesk_update_health.h"
#include "vesk_update_helper_bundle.h"
#include "vesk_update_outcome.h"
#include "vesk_update_runtime.h"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace vesk {

// The names of the run's blocking workers, for the test hook that makes one of them throw.
inline constexpr char apply_entry_worker[] = "apply-entry";
inline constexpr char apply_quiesce_worker[] = "apply-worker";
inline constexpr char apply_activate_worker[] = "apply-activate";
inline constexpr char apply_commit_worker[] = "apply-commit";
inline constexpr char apply_rollback_worker[] = "apply-rollback";
inline constexpr char recover_worker_name[] = "recover";

asio::awaitable<UpdateOutcome> apply_run(Runtime& runtime, std::string transaction_id, ClientIdentity parent,
                                         std::optional<ClientIdentity> client, HealthTimings timings = {});

// The recovery worker run on behalf of an apply run that failed with cause, its result mapped:
// RolledBack keeps only cause, "recovery-not-needed" becomes Rejected(cause), anything else
// RecoveryRequired with cause.
asio::awaitable<UpdateOutcome> recover_for_cause(Runtime& runtime, std::string transaction_id,
                                                 ErrorWord cause);

// "--recover": nothing when the worker's task cannot be joined.
asio::awaitable<std::optional<UpdateOutcome>> recover_run(Runtime& runtime, std::string transaction_id);

} // namespace vesk

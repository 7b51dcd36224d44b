// The steps of the helper copy's apply run: the old host quiesced and the installation backed up
// (apply_worker), the new tree swapped in and started (activate_step), the update committed
// (commit_step), or the old tree put back (rollback_step). Each runs as one blocking task.
#pragma once

#include "vesk_update_apply_entry.h"
#include "vesk_update_barrier.h"
#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_health.h"
#include "vesk_update_service.h"
#include "vesk_update_staging.h"
#include "vesk_update_transaction.h"
#include "vesk_update_workspace.h"

namespace vesk {

// What the apply run hands from step to step. Dropping it closes every handle in it and releases
// the session barrier and "update.lock".
struct ApplyPlan {
    SharedHostService service;
    Transaction transaction;
    PrivateDirectory directory;
    PrivateDirectory root;
    UpdateBarrier barrier;
    PrivateDirectory backup;
    StagedPackage staged;
    Binding binding;
};

// Takes the context over; on failure everything it took is released before it returns, so that
// a recovery can open the transaction itself.
Result<ApplyPlan> apply_worker(ApplyContext context, const HealthReport& old_host);

// Words: the journal's, "apply-workspace", "apply-package-binding", "apply-service-state",
// check_barrier_identity's, the backup index's and the service's.
Result<ApplyPlan> prepare_apply(PrivateDirectory root, PrivateDirectory directory, Transaction transaction,
                                UpdateBarrier barrier, StagedPackage staged, SharedHostService service);

Result<void> activate_step(ApplyPlan& plan);
Result<void> commit_step(ApplyPlan& plan, const HealthReport& new_host);
// The cause it rolls back for stays with the caller. "apply-recovery-journal" when a failed
// rollback could not be recorded as RecoveryRequired.
Result<void> rollback_step(ApplyPlan& plan);

} // namespace vesk

/*
 * Carries out the steps of an update on the installation: quiesce and back up, activate, then
 * commit or roll back. apply_worker consumes the ApplyContext and ends in prepare_apply, whose
 * ApplyPlan the other three steps share by reference. The journal phase is the thread through
 * them: it is moved to BackingUp, Activating and RollingBack ahead of the work it names, and to
 * Verifying, Committed and RolledBack after the work it confirms. Receipts for Committed and
 * RolledBack go through publish_receipt_or_retain_task, those for the other phases through
 * publish_receipt_or_retain_journal.
 */
#include "vesk_update_apply_steps.h"

#include "platform/test_hooks.h"
#include "vesk_update_backup.h"
#include "vesk_update_bootstrap.h"
#include "vesk_update_host_processes.h"
#include "vesk_update_journal.h"
#include "vesk_update_paths.h"
#include "vesk_update_receipt.h"
#include "vesk_update_service_binding.h"
#include "vesk_update_swap.h"
#include "vesk_update_unicode.h"

namespace vesk {
namespace {

Identity host_identity(const Binding& binding) {
    return Identity{binding.service_name, binding.executable};
}

// The directory's last component must be `name` and its parent the transaction's own directory.
Result<void> check_staged_location(const Transaction& transaction, std::string_view staged_root) {
    // For a transaction with id 7f this accepts only the directory staged_directory_name directly
    // inside that transaction's own txn-7f.
    const auto parent = parent_path(staged_root);
    if (!parent)
        return ErrorWord("apply-workspace");
    if (auto own = check_transaction_directory(transaction, *parent); !own)
        return own.error();
    const std::string_view last = last_component(staged_root);
    if (!utf8_code_points(last) || last != staged_directory_name)
        return ErrorWord("apply-workspace");
    return {};
}

// With id 7f the directory must be txn-7f directly under the root. The parent is compared with
// paths_equal, but the last component byte for byte.
Result<void> check_transaction_location(std::string_view directory, std::string_view root,
                                        const Binding& binding) {
    const auto parent = parent_path(directory);
    if (!parent || !paths_equal(*parent, root))
        return ErrorWord("apply-workspace");
    const std::string_view last = last_component(directory);
    if (!utf8_code_points(last) || last != "txn-" + binding.transaction_id)
        return ErrorWord("apply-workspace");
    return {};
}

} // namespace

Result<ApplyPlan> apply_worker(ApplyContext context, const HealthReport& old_host) {
    // A copy, because the context's members are moved away at the end while the binding and the
    // identity built from it are used throughout.
    const Binding binding = context.binding;
    const HostService& service = *context.service;
    const auto process = query_service_process(service);
    if (!process)
        return process.error();
    const std::string& image = process->executable;
    // Ties the health report to the process the service runs now; a host that was restarted after
    // the health check has another process id.
    if (auto same = check_host_process(old_host, process->process_id, image, binding.old_version); !same)
        return same.error();
    const Identity identity = host_identity(binding);
    // The barrier is taken before the service is stopped and then handed on to the plan, so it is
    // held without a gap until the plan is destroyed.
    auto barrier = acquire_update_barrier(context.root.path(), identity);
    if (!barrier)
        return barrier.error();
    if (auto pending = check_pending_recoveries(context.root, binding.transaction_id); !pending)
        return pending.error();
    if (auto record = require_journal_phase(context.transaction, JournalStep::ApplyWorker); !record)
        return record.error();
    // First step that changes the service's state; a failure above leaves it as it was. From here
    // on an error is still only returned, and apply_run passes it to the recovery worker.
    if (auto stopped = set_service_running(service, false); !stopped)
        return stopped.error();
    platform::crash_point("apply-after-stop");
    if (auto closed = close_host_processes(image, context.root.path(), identity, *barrier); !closed)
        return closed.error();
    {
        // Checked only after the host's processes are closed. The images are released with this
        // block, before the backup starts.
        const auto images = check_bootstrap_images(image);
        if (!images)
            return images.error();
        if (auto same = check_bootstrap_identity(*images, identity.executable); !same)
            return same.error();
    }
    // Journaled before the first file is copied, so an interruption during the backup is found
    // under this phase.
    if (auto moved = journal_transition(context.transaction, Phase::BackingUp); !moved)
        return moved.error();
    const auto installation = parent_path(image);
    if (!installation)
        return ErrorWord("backup-installation");
    if (auto backup = backup_installation(*installation, context.directory, context.transaction); !backup)
        return backup.error();
    return prepare_apply(std::move(context.root), std::move(context.directory),
                         std::move(context.transaction), std::move(*barrier), std::move(context.staged),
                         std::move(context.service));
}

// Checks once more that all parts belong to the same transaction before they become a plan. The
// parts are taken by value, so on any error they are destroyed on return and the transaction's
// lock and the barrier go with them.
Result<ApplyPlan> prepare_apply(PrivateDirectory root, PrivateDirectory directory, Transaction transaction,
                                UpdateBarrier barrier, StagedPackage staged, SharedHostService service) {
    const auto record = require_journal_phase(transaction, JournalStep::PrepareApplyPlan);
    if (!record)
        return record.error();
    // Taken from the record that the journal check returned, not from the context's copy.
    const Binding& binding = record->binding;
    {
        const auto fresh = open_workspace_root();
        if (!fresh)
            return fresh.error();
        if (!paths_equal(fresh->path(), root.path()))
            return ErrorWord("apply-workspace");
    }
    if (auto valid = validate_binding(binding); !valid)
        return valid.error();
    if (staged.version != binding.new_version || staged.sha256 != binding.package_sha256)
        return ErrorWord("apply-package-binding");
    if (auto own = check_transaction_directory(transaction, directory.path()); !own)
        return own.error();
    if (auto own = check_staged_location(transaction, staged.directory.path()); !own)
        return own.error();
    if (auto own = check_transaction_location(directory.path(), root.path(), binding); !own)
        return own.error();
    if (auto same = check_barrier_identity(barrier, root.path(), binding.service_name, binding.executable);
        !same)
        return same.error();
    auto backup = open_private_directory(join_path(directory.path(), backup_directory_name));
    if (!backup)
        return backup.error();
    // Only the success of reading counts here; the index itself is not kept.
    if (auto index = read_backup_index(backup->path(), binding); !index)
        return index.error();
    // running() is the remembered state from before the update, not the current one: it must equal
    // was_running here although require_service_stopped below demands a stopped service.
    if (binding.was_running != service->running())
        return ErrorWord("apply-service-state");
    if (auto same = check_service_identity(*service, binding); !same)
        return same.error();
    if (auto stopped = require_service_stopped(*service); !stopped)
        return stopped.error();
    Binding bound = binding;
    return ApplyPlan{std::move(service), std::move(transaction), std::move(directory), std::move(root),
                     std::move(barrier), std::move(*backup),     std::move(staged),    std::move(bound)};
}

Result<void> activate_step(ApplyPlan& plan) {
    const Transaction& transaction = plan.transaction;
    // The phase is written before any tree is touched. Each error returned from this function
    // makes apply_run call rollback_step.
    if (auto moved = journal_transition(transaction, Phase::Activating); !moved)
        return moved;
    const auto swap = plan_tree_swap(transaction);
    if (!swap)
        return swap.error();
    // The new tree is built completely before the swap, so a failure while building it leaves the
    // installed tree in place.
    if (auto built = build_candidate_tree(*swap, transaction, plan.staged); !built)
        return built;
    const auto trees = prepare_activation_trees(transaction, plan.backup, plan.staged);
    if (!trees)
        return trees.error();
    if (auto swapped = swap_trees_forward(*swap, transaction, *trees); !swapped)
        return swapped;
    if (auto moved = journal_transition(transaction, Phase::Verifying); !moved)
        return moved;
    publish_receipt_or_retain_journal(transaction);
    // Started even if the service was stopped before the update, because the health check that
    // follows needs a running host. commit_step or rollback_step restores the earlier state.
    auto started = set_service_running(*plan.service, true);
    platform::crash_point("apply-after-host-start");
    return started;
}

// Confirms that the healthy process is still the one the service runs, then restores the service's
// earlier state. For a service that was stopped before the update, running() is false, so the host
// started for the health check is stopped again.
Result<void> commit_step(ApplyPlan& plan, const HealthReport& new_host) {
    const Transaction& transaction = plan.transaction;
    if (auto record = require_journal_phase(transaction, JournalStep::Commit); !record)
        return record.error();
    const HostService& service = *plan.service;
    const auto process = query_service_process(service);
    if (!process)
        return process.error();
    if (auto same =
            check_host_process(new_host, process->process_id, process->executable, plan.binding.new_version);
        !same)
        return same;
    // A healthy update whose service cannot be brought back to its earlier state is rolled back.
    if (auto restored = set_service_running(service, service.running()); !restored)
        return restored;
    // Written last among the steps that can fail, so every error of this function still finds an
    // update that has not been marked as committed.
    if (auto moved = journal_transition(transaction, Phase::Committed); !moved)
        return moved;
    publish_receipt_or_retain_task(transaction);
    return {};
}

Result<void> rollback_step(ApplyPlan& plan) {
    const Transaction& transaction = plan.transaction;
    const HostService& service = *plan.service;
    // A failure here is kept, not returned: putting the old trees back matters more than the
    // journal entry. It is looked at again once the restoration has succeeded.
    const auto rolling = journal_transition(transaction, Phase::RollingBack);
    publish_receipt_or_retain_journal(transaction);
    // The lambda collects every failure of the restoration in one result, so that all of them
    // reach the RecoveryRequired handling below.
    const auto restored = [&]() -> Result<void> {
        if (auto stopped = set_service_running(service, false); !stopped)
            return stopped;
        const auto swap = plan_tree_swap(transaction);
        if (!swap)
            return swap.error();
        const auto trees = open_rollback_source(transaction, plan.backup);
        if (!trees)
            return trees.error();
        // Activation can fail before swap_trees_forward has run, so this is also reached with
        // trees that were never swapped.
        if (auto back = swap_trees_back(*swap, transaction, *trees); !back)
            return back;
        return set_service_running(service, service.running());
    }();
    if (restored) {
        // The old installation is back, but without the RollingBack entry the journal is not moved
        // to RolledBack. The error makes roll_back report RecoveryRequired.
        if (!rolling)
            return rolling;
        if (auto rolled = journal_transition(transaction, Phase::RolledBack); !rolled)
            return rolled;
        publish_receipt_or_retain_task(transaction);
        return {};
    }
    // If even this phase cannot be written, that word replaces the restoration's own error;
    // otherwise the restoration's error is returned.
    if (!journal_transition(transaction, Phase::RecoveryRequired))
        return ErrorWord("apply-recovery-journal");
    publish_receipt_or_retain_journal(transaction);
    return restored;
}

} // namespace vesk

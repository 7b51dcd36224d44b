/*
 * Puts an interrupted update's installation back, steered by the phase in the transaction's
 * journal. The id, the directory, the journal and its binding are checked first, then the phase in
 * which the trouble began decides whether a backup is needed. RollingBack is recorded before the
 * service or the trees are touched. Until that record is written a failure is Rejected; afterwards
 * the outcome is RolledBack or RecoveryRequired.
 */
#include "vesk_update_recover.h"

#include "vesk_update_backup.h"
#include "vesk_update_barrier.h"
#include "vesk_update_binding.h"
#include "vesk_update_build_values.h"
#include "vesk_update_journal.h"
#include "vesk_update_receipt.h"
#include "vesk_update_recovery_task.h"
#include "vesk_update_service_binding.h"
#include "vesk_update_swap.h"
#include "vesk_update_transaction.h"
#include "vesk_update_workspace.h"

#include <optional>

namespace vesk {
namespace {

// From Activating on the trees may have been swapped already. After an earlier phase only the
// service's running state has to be put back.
bool needs_backup(Phase effective) {
    return effective == Phase::Activating || effective == Phase::Verifying;
}

// Steps 9 to 11: the service, and with a backup the trees, put back as they were.
Result<void> restore_installation(const Transaction& transaction, const PrivateDirectory* backup) {
    const auto opened = open_service_for_rollback(transaction);
    if (!opened)
        return opened.error();
    const HostService& service = *opened->service;
    if (!backup)
        return set_service_running(service, opened->was_running);
    // The plan and the trees are opened before the service is stopped, so a failure in either does
    // not stop it.
    const auto swap = plan_tree_swap(transaction);
    if (!swap)
        return swap.error();
    const auto trees = open_rollback_source(transaction, *backup);
    if (!trees)
        return trees.error();
    // A running program keeps its files in use, so the service is stopped for the swap and gets
    // its former state back afterwards.
    if (auto stopped = set_service_running(service, false); !stopped)
        return stopped;
    if (auto back = swap_trees_back(*swap, transaction, *trees); !back)
        return back;
    return set_service_running(service, opened->was_running);
}

} // namespace

UpdateOutcome recover_worker(std::string_view transaction_id) {
    // The id becomes part of a path below; 32 lower-case hex digits leave no room for separators
    // or dots.
    if (!is_lower_hex(transaction_id, 32))
        return Rejected{"recovery-transaction-id"};
    const auto root = open_workspace_root();
    if (!root)
        return Rejected{root.error()};
    const auto directory =
        open_private_directory(join_path(root->path(), "txn-" + std::string(transaction_id)));
    if (!directory)
        return Rejected{directory.error()};
    const auto transaction = open_transaction(*directory);
    if (!transaction)
        return Rejected{transaction.error()};
    const auto journal = read_journal(*transaction);
    if (!journal)
        return Rejected{journal.error()};
    if (!*journal)
        return Rejected{"journal-missing"};
    const JournalRecord& record = **journal;
    if (record.binding.transaction_id != transaction_id || record.binding.service_name != host_service_name())
        return Rejected{"recovery-binding"};

    Phase effective = record.phase;
    switch (record.phase) {
    case Phase::Prepared:
        return Rejected{"recovery-not-needed"};
    case Phase::Committed:
    case Phase::RolledBack:
        // A finished journal needs only its follow-up work. The answer is still Rejected, since
        // nothing was rolled back.
        if (auto published = publish_final_receipt(*transaction); !published)
            return Rejected{published.error()};
        remove_recovery_task(*transaction);
        return Rejected{"recovery-not-needed"};
    case Phase::RollingBack:
    case Phase::RecoveryRequired:
        if (!record.rollback_origin || !is_rollback_origin(*record.rollback_origin))
            return Rejected{"recovery-origin"};
        // A rollback that was itself interrupted is judged by where it started: origin Verifying
        // needs the backup, origin Quiescing does not.
        effective = *record.rollback_origin;
        break;
    case Phase::Quiescing:
    case Phase::BackingUp:
    case Phase::Activating:
    case Phase::Verifying:
        break;
    }

    const auto barrier = acquire_update_barrier(
        root->path(), Identity{record.binding.service_name, record.binding.executable});
    if (!barrier)
        return Rejected{barrier.error()};
    std::optional<PrivateDirectory> backup;
    // Opened and read before the journal moves, so an unusable backup is Rejected with the
    // recorded phase unchanged.
    if (needs_backup(effective)) {
        auto opened = open_private_directory(transaction->file(backup_directory_name));
        if (!opened)
            return Rejected{opened.error()};
        if (auto index = read_backup_index(opened->path(), record.binding); !index)
            return Rejected{index.error()};
        backup.emplace(std::move(*opened));
    }
    if (auto rolling = journal_transition(*transaction, Phase::RollingBack); !rolling)
        return Rejected{rolling.error()};
    publish_receipt_or_retain_journal(*transaction);

    const auto restored = restore_installation(*transaction, backup ? &*backup : nullptr);
    if (!restored) {
        // The outcome carries both the restore's error and whether this phase could be recorded.
        const bool recorded = static_cast<bool>(journal_transition(*transaction, Phase::RecoveryRequired));
        publish_receipt_or_retain_journal(*transaction);
        return RecoveryRequired{recovery_cause, restored.error(), !recorded};
    }
    // The installation is back but the journal does not say so, hence RecoveryRequired without a
    // restore error.
    if (!journal_transition(*transaction, Phase::RolledBack))
        return RecoveryRequired{recovery_cause, std::nullopt, true};
    publish_receipt_or_retain_task(*transaction);
    return RolledBack{recovery_cause};
}

} // namespace vesk

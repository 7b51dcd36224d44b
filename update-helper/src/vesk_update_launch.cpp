/*
 * Moves a prepared transaction to Quiescing and starts a separate helper process for it, or takes
 * the journal to RolledBack if that fails. launch_update runs its checks before it moves the
 * journal, so a failure there returns without a rollback. hand_over gathers the steps that need
 * one behind a single result.
 */
#include "vesk_update_launch.h"

#include "platform/test_hooks.h"
#include "vesk_update_barrier.h"
#include "vesk_update_handoff.h"
#include "vesk_update_journal.h"
#include "vesk_update_receipt.h"
#include "vesk_update_recovery_task.h"
#include "vesk_update_transaction.h"

namespace vesk {
namespace {

// Steps 10 to 12 of a launch: everything that, once the journal stands in Quiescing, a failure
// must roll back.
Result<std::uint32_t> hand_over(const Transaction& transaction, const HelperBundle& bundle,
                                std::optional<ClientIdentity> client) {
    // Registered before the receipt is published and the copy is started, so an interruption after
    // either leaves the task in place.
    if (auto task = ensure_recovery_task(transaction, bundle); !task)
        return task.error();
    if (auto published = publish_receipt(transaction, false); !published)
        return published.error();
    platform::crash_point("launch-after-receipt");
    auto copy = launch_helper_copy(bundle, client);
    if (!copy)
        return copy.error();
    // The copy's handles close here; it is never waited for.
    return copy->process_id();
}

} // namespace

Result<std::uint32_t> launch_update(std::string_view transaction_id, std::optional<ClientIdentity> client) {
    const auto handed = open_handed_transaction(transaction_id, JournalStep::Launch);
    if (!handed)
        return handed.error();
    const auto& [root, directory, transaction, record] = *handed;
    const Binding& binding = record.binding;
    const auto bundle = open_helper_bundle(directory, transaction);
    if (!bundle)
        return bundle.error();
    // Kept in a local until the return, so the rollback below also runs under the barrier.
    const auto barrier =
        acquire_update_barrier(root.path(), Identity{binding.service_name, binding.executable});
    if (!barrier)
        return barrier.error();
    if (auto pending = check_pending_recoveries(root, std::nullopt); !pending)
        return pending.error();
    if (auto quiescing = journal_transition(transaction, Phase::Quiescing); !quiescing)
        return quiescing.error();

    const auto launched = hand_over(transaction, *bundle, client);
    if (launched)
        return launched;
    // RolledBack cannot follow Quiescing directly. If either transition fails, its word replaces
    // the launch failure and no receipt is published.
    if (auto rolling = journal_transition(transaction, Phase::RollingBack); !rolling)
        return rolling.error();
    if (auto rolled = journal_transition(transaction, Phase::RolledBack); !rolled)
        return rolled.error();
    publish_receipt_or_retain_task(transaction);
    return launched.error();
}

} // namespace vesk

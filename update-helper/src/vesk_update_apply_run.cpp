/*
 * Drives an apply run as one coroutine that hands each blocking step to a named worker and awaits
 * it. Every worker result has two layers: the outer one is empty when the worker could not be
 * joined, the inner one holds the step's own error. Until the plan exists, state lives in the
 * context and failures after entry go to recover_for_cause; afterwards it lives in the plan and
 * step errors go to roll_back. The lambdas capture locals by reference, which holds only because
 * each worker is awaited before those locals go away.
 */
#include "vesk_update_apply_run.h"

#include "vesk_update_apply_entry.h"
#include "vesk_update_apply_steps.h"
#include "vesk_update_recover.h"

#include <memory>
#include <utility>

namespace vesk {
namespace {

// Shared by the entry, quiescing, activation, commit and rollback workers, although it is spelled
// like the name of the quiescing one.
constexpr ErrorWord join_failure{"apply-worker"};

// A step of activation or commit that ended abnormally is left to the boot recovery.
UpdateOutcome left_to_boot_recovery() {
    return RecoveryRequired{join_failure, std::nullopt, true};
}

asio::awaitable<UpdateOutcome> roll_back(Runtime& runtime, ApplyPlan& plan, ErrorWord cause) {
    auto rolling = [&plan] { return rollback_step(plan); };
    // The plan stays in the caller's frame, so the caller must await this coroutine to its end.
    // The original cause comes first in each outcome; a failure of the rollback itself is added as
    // the second word.
    const auto rolled = co_await run_blocking(runtime, apply_rollback_worker, std::move(rolling));
    if (!rolled)
        co_return RecoveryRequired{cause, join_failure, true};
    if (!*rolled)
        co_return RecoveryRequired{cause, rolled->error(), true};
    co_return RolledBack{cause};
}

} // namespace

asio::awaitable<UpdateOutcome> recover_for_cause(Runtime& runtime, std::string transaction_id,
                                                 ErrorWord cause) {
    // The id is moved into the closure, so the worker does not depend on this frame's parameter.
    auto recovering = [id = std::move(transaction_id)] { return recover_worker(id); };
    const auto recovered = co_await run_blocking(runtime, recover_worker_name, std::move(recovering));
    if (!recovered)
        co_return RecoveryRequired{cause, std::nullopt, true};
    if (std::holds_alternative<RolledBack>(*recovered))
        co_return RolledBack{cause};
    if (const auto* rejected = std::get_if<Rejected>(&*recovered);
        rejected && rejected->word == "recovery-not-needed")
        co_return Rejected{cause};
    co_return RecoveryRequired{cause, std::nullopt, true};
}

asio::awaitable<std::optional<UpdateOutcome>> recover_run(Runtime& runtime, std::string transaction_id) {
    auto recovering = [id = std::move(transaction_id)] { return recover_worker(id); };
    co_return co_await run_blocking(runtime, recover_worker_name, std::move(recovering));
}

asio::awaitable<UpdateOutcome> apply_run(Runtime& runtime, std::string transaction_id, ClientIdentity parent,
                                         std::optional<ClientIdentity> client, HealthTimings timings) {
    // The context and the plan live here, on the run's frame; the workers reach them by
    // reference and the run releases them itself before any recovery runs.
    std::optional<ApplyContext> context;
    {
        // The id is copied, not moved, because the recovery calls further down still need it.
        auto entering = [id = transaction_id, parent, client] { return run_apply_entry(id, parent, client); };
        auto entered = co_await run_blocking(runtime, apply_entry_worker, std::move(entering));
        if (!entered)
            co_return Rejected{join_failure};
        if (!*entered)
            co_return co_await recover_for_cause(runtime, transaction_id, entered->error());
        context.emplace(std::move(**entered));
    }

    auto old_host =
        co_await run_health_check(runtime, context->service, context->binding.old_version, timings);
    if (!old_host) {
        // The context owns the transaction's lock, so it is dropped before the recovery worker
        // starts on the same transaction.
        context.reset();
        co_return co_await recover_for_cause(runtime, transaction_id, old_host.error());
    }

    std::optional<ApplyPlan> plan;
    {
        // The worker takes the context whole; whatever it returns, nothing of it is left here.
        auto quiescing = [&context, &old_host] {
            ApplyContext taken = std::move(*context);
            context.reset();
            return apply_worker(std::move(taken), *old_host);
        };
        auto quiesced = co_await run_blocking(runtime, apply_quiesce_worker, std::move(quiescing));
        // After a normal run the lambda has already emptied the context and this does nothing. If
        // the worker failed before the lambda took it, this releases it ahead of the recovery.
        context.reset();
        if (!quiesced)
            co_return co_await recover_for_cause(runtime, transaction_id, join_failure);
        if (!*quiesced)
            co_return co_await recover_for_cause(runtime, transaction_id, quiesced->error());
        plan.emplace(std::move(**quiesced));
    }

    auto activating = [&plan] { return activate_step(*plan); };
    const auto activated = co_await run_blocking(runtime, apply_activate_worker, std::move(activating));
    // An activation that ended abnormally may have stopped at any point, so no rollback is tried
    // on top of it.
    if (!activated)
        co_return left_to_boot_recovery();
    if (!*activated)
        co_return co_await roll_back(runtime, *plan, activated->error());

    const auto new_host =
        co_await run_health_check(runtime, plan->service, plan->binding.new_version, timings);
    // The new version is already in place and started, so an unhealthy host means swapping the old
    // trees back.
    if (!new_host)
        co_return co_await roll_back(runtime, *plan, new_host.error());

    auto committing = [&plan, &new_host] { return commit_step(*plan, *new_host); };
    const auto committed = co_await run_blocking(runtime, apply_commit_worker, std::move(committing));
    if (!committed)
        co_return left_to_boot_recovery();
    if (!*committed)
        co_return co_await roll_back(runtime, *plan, committed->error());
    co_return Committed{};
}

} // namespace vesk

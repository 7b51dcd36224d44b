/*
 * Turns one scheduled callback into the wake-up of any number of waiting coroutines. The callback
 * holds a GateOpener, which opens the gate when run and cancels it when destroyed unrun; either
 * way the gate counts as open, and a separate flag makes the waiters throw.
 */
#include "models/withdrawal_gate.h"

#include "generated_bridge/task_cancelled.h"
#include "utils/deferred_runner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// Held only by the scheduled callback: dropped unrun (its runner or owner went), it cancels the gate.
struct GateOpener {
    explicit GateOpener(std::shared_ptr<WithdrawalGate> gate) : gate(std::move(gate)) {}
    GateOpener(const GateOpener&) = delete;
    GateOpener& operator=(const GateOpener&) = delete;
    ~GateOpener()
    {
        if (cancelOnDrop)
            cancelOnDrop(*gate);
    }
    std::shared_ptr<WithdrawalGate> gate;
    std::function<void(WithdrawalGate&)> cancelOnDrop;
};

} // namespace

std::shared_ptr<WithdrawalGate> WithdrawalGate::start(DeferredRunner* runner, QObject* owner,
                                                      std::chrono::milliseconds delay)
{
    auto gate = std::make_shared<WithdrawalGate>();
    // Shared because the closure is copied while GateOpener cannot be. The copies here go when
    // start returns, leaving the scheduled one in charge.
    auto opener = std::make_shared<GateOpener>(gate);
    opener->cancelOnDrop = [](WithdrawalGate& dropped) { dropped.cancel(); };
    auto open = [opener] { opener->gate->openNow(); };
    if (runner)
        runner->schedule(delay, open);
    else if (owner)
        QTimer::singleShot(delay, owner, open);
    else
        QTimer::singleShot(delay, open);
    return gate;
}

void WithdrawalGate::openNow()
{
    // Set before resuming, so a coroutine that waits on this gate again passes at once instead of
    // joining a list nobody resumes.
    m_open = true;
    const auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto handle : waiters)
        handle.resume();
}

void WithdrawalGate::cancel()
{
    // Destroying the callback after a normal opening also leads here and must not mark the gate
    // cancelled.
    if (m_open)
        return;
    m_open = true;
    m_cancelled = true;
    // Never inside the runner's or owner's destruction: the waiters resume on a later turn.
    for (auto handle : std::exchange(m_waiters, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void WithdrawalGate::Awaiter::await_resume() const
{
    // Also reached without suspending, so a wait begun after the cancellation throws too.
    if (gate->m_cancelled)
        throw TaskCancelled{};
}

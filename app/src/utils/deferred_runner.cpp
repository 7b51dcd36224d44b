/*
 * Runs callbacks on single-shot Qt timers, tracked by handle until they fire or are cancelled, and
 * builds awaitable delays on top. The coroutine helpers finish through a Completer that the
 * scheduled callback completes.
 */
#include "utils/deferred_runner.h"

#include "common/completer.h"
#include "common/lifetime_guard.h"
#include "generated_bridge/task_cancelled.h"

#include <QTimer>

namespace {

struct SleepEnd {
    Completer<bool> done;
    // Also runs after a normal end, so the earlier complete(true) has to stand.
    ~SleepEnd() { done.fail(std::make_exception_ptr(TaskCancelled{})); }
};

} // namespace

// Not a coroutine: only the timer's callback may hold the SleepEnd, so that dropping the callback ends
// the wait.
QCoro::Task<bool> sleepOn(DeferredRunner& clock, int ms)
{
    auto end = std::make_shared<SleepEnd>();
    // Copied out first, because the lambda below takes `end` away.
    const Completer<bool> done = end->done;
    clock.schedule(std::chrono::milliseconds(ms), [end = std::move(end)] { end->done.complete(true); });
    return done.future();
}

DeferredRunner::Handle QtDeferredRunner::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> callback)
{
    const Handle handle = m_next++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, handle, timer, callback = std::move(callback)] {
        // Forgotten before the callback runs, so inside it isPending(handle) is already false.
        m_timers.remove(handle);
        timer->deleteLater();
        callback();
    });
    m_timers.insert(handle, timer);
    timer->start(delay);
    return handle;
}

void QtDeferredRunner::cancel(Handle handle)
{
    // take() gives null for a handle that has fired or was never issued, which makes cancelling it
    // a no-op.
    if (QObject* timer = m_timers.take(handle))
        timer->deleteLater();
}

bool QtDeferredRunner::isPending(Handle handle) const
{
    return m_timers.contains(handle);
}

QCoro::Task<> waitOnClock(DeferredRunner* clock, QObject* owner, std::chrono::milliseconds delay)
{
    // Taken before the wait, as the owner may go during it.
    LifetimeGuard guard(owner);
    Completer<bool> done;
    if (clock)
        clock->schedule(delay, [done]() mutable { done.complete(true); });
    else
        QTimer::singleShot(delay, owner, [done]() mutable { done.complete(true); });
    co_await done.future();
    guard.check();
}

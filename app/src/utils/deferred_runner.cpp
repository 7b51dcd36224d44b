#include "utils/deferred_runner.h"

#include "common/completer.h"
#include "common/lifetime_guard.h"

#include <QTimer>

DeferredRunner::Handle QtDeferredRunner::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> callback)
{
    const Handle handle = m_next++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, handle, timer, callback = std::move(callback)] {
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
    if (QObject* timer = m_timers.take(handle))
        timer->deleteLater();
}

bool QtDeferredRunner::isPending(Handle handle) const
{
    return m_timers.contains(handle);
}

QCoro::Task<> waitOnClock(DeferredRunner* clock, QObject* owner, std::chrono::milliseconds delay)
{
    LifetimeGuard guard(owner);
    Completer<bool> done;
    if (clock)
        clock->schedule(delay, [done]() mutable { done.complete(true); });
    else
        QTimer::singleShot(delay, owner, [done]() mutable { done.complete(true); });
    co_await done.future();
    guard.check();
}

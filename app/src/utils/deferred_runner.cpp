#include "utils/deferred_runner.h"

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

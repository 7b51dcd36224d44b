/*
 * Alternates between polling and draining: a timer looks at the queue, and once it finds events it
 * gives way to a coroutine that empties the queue, runs the clear hook and starts the timer again.
 */
#include "utils/base_event_loop.h"

#include "common/lifetime_guard.h"
#include "utils/detached_task.h"

#include <QDebug>

void BaseEventLoop::onReady()
{
    m_closed = false;
    startTimer();
}

void BaseEventLoop::close()
{
    // Queued events are kept, and a run already under way continues; the flag stops that run from
    // bringing the timer back.
    m_closed = true;
    delete m_timer;
    m_timer = nullptr;
}

void BaseEventLoop::startTimer()
{
    if (m_timer || m_closed)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(kTick);
    connect(m_timer, &QTimer::timeout, this, &BaseEventLoop::onTick);
    m_timer->start();
}

void BaseEventLoop::onTick()
{
    if (m_events.empty())
        return;
    // The timer is deleted from within its own signal: later.
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
    runDetached(consumeAll(), QStringLiteral("event loop:"));
}

QCoro::Task<> BaseEventLoop::consumeAll()
{
    LifetimeGuard guard(this);
    while (!m_events.empty()) {
        // Taken off the queue before handling, so a failing event is not retried; the local
        // pointer keeps it alive across the waits.
        std::shared_ptr<BaseEvent> event = m_events.front();
        m_events.pop_front();
        try {
            co_await onPreConsume(*event);
            guard.check();
            co_await event->consume();
        } catch (const TaskCancelled&) {
            // Cancellation has to end the run, not be logged as one failed event.
            throw;
        } catch (const std::exception& e) {
            qWarning().noquote() << "event loop: handling" << event->type() << "failed:" << e.what();
        }
        guard.check();
    }
    try {
        co_await onEventsClear();
    } catch (const std::exception& e) {
        qWarning().noquote() << "event loop: clearing failed:" << e.what();
    }
    guard.check();
    startTimer();
}

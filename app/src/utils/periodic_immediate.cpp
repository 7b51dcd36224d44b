/*
 * Repeats a callback by chaining single runs on a DeferredRunner: the first has no delay, and each
 * run books the next one. At most one booking is pending, so stop() and the destructor have a
 * single handle to cancel.
 */
#include "utils/periodic_immediate.h"

#include "utils/detached_task.h"

PeriodicTimer::PeriodicTimer(DeferredRunner& clock, std::chrono::milliseconds interval,
                             std::function<QCoro::Task<>()> callback)
    : m_clock(clock), m_interval(interval), m_callback(std::move(callback))
{
    scheduleRun(std::chrono::milliseconds(0));
}

PeriodicTimer::~PeriodicTimer()
{
    stop();
}

void PeriodicTimer::stop()
{
    if (m_pending)
        m_clock.cancel(*m_pending);
    m_pending.reset();
}

void PeriodicTimer::scheduleRun(std::chrono::milliseconds delay)
{
    // The callback starts after the next run is booked, so a stop() made from inside it cancels
    // that run. It is not awaited: one that takes longer than the interval overlaps the next.
    m_pending = m_clock.schedule(delay, [this] {
        // The next run is due one interval after this one started, as a periodic timer's.
        scheduleRun(m_interval);
        runDetached(m_callback(), QStringLiteral("periodic task failed:"));
    });
}

std::unique_ptr<PeriodicTimer> periodic_immediate(DeferredRunner& clock, std::chrono::milliseconds interval,
                                                  std::function<QCoro::Task<>()> callback)
{
    return std::make_unique<PeriodicTimer>(clock, interval, std::move(callback));
}

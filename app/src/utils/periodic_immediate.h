// A periodic timer that also runs its callback once at once.
#pragma once

#include "utils/deferred_runner.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The timer periodic_immediate returns. Stopping it, or its going, ends the repetitions (and the
// first run, if it has not come). UI thread only; the clock outlives it.
class PeriodicTimer {
public:
    PeriodicTimer(DeferredRunner& clock, std::chrono::milliseconds interval,
                  std::function<QCoro::Task<>()> callback);
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    void stop();
    bool isActive() const { return m_pending.has_value(); }

private:
    void scheduleRun(std::chrono::milliseconds delay);

    DeferredRunner& m_clock; // not owned
    std::chrono::milliseconds m_interval;
    std::function<QCoro::Task<>()> m_callback;
    std::optional<DeferredRunner::Handle> m_pending;
};

// Runs `callback` on `clock` with no delay (not awaited), then every `interval`.
std::unique_ptr<PeriodicTimer> periodic_immediate(DeferredRunner& clock, std::chrono::milliseconds interval,
                                                  std::function<QCoro::Task<>()> callback);

// A DeferredRunner driven by hand: nothing runs until the test advances it.
#pragma once

#include "utils/deferred_runner.h"

#include <map>

// Time is the value m_now, which moves in advance() alone, so tests can check the instant just
// before and at a deadline without sleeping.
class ManualClock final : public DeferredRunner {
public:
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        const Handle handle = m_next++;
        // The due time is absolute: a delay of 300 ms scheduled at 1000 is due at 1300.
        m_pending.emplace(handle, Entry{m_now + delay, std::move(callback)});
        return handle;
    }
    void cancel(Handle handle) override { m_pending.erase(handle); }
    bool isPending(Handle handle) const override { return m_pending.count(handle) != 0; }

    // Runs, in time order, everything due within `step`.
    void advance(std::chrono::milliseconds step)
    {
        const auto until = m_now + step;
        for (;;) {
            auto next = m_pending.end();
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                // The map is sorted by handle, so the earliest entry is searched for. The strict
                // comparison lets equal due times run in the order they were scheduled.
                if (it->second.due <= until && (next == m_pending.end() || it->second.due < next->second.due))
                    next = it;
            }
            if (next == m_pending.end())
                break;
            // The clock stands at the entry's due time during its callback, so follow-up delays
            // count from there and may still run within this step.
            m_now = next->second.due;
            auto callback = std::move(next->second.callback);
            // Erased before the call, so the callback may schedule or cancel freely and no longer
            // sees itself as pending.
            m_pending.erase(next);
            callback();
        }
        m_now = until;
    }
    std::size_t pendingCount() const { return m_pending.size(); }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::function<void()> callback;
    };
    std::map<Handle, Entry> m_pending;
    std::chrono::milliseconds m_now{0};
    Handle m_next = 1;
};

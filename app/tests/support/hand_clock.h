// A DeferredRunner driven by hand, for tests of timed steps.
#pragma once

#include "async_test_helper.h"

#include "utils/deferred_runner.h"

#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace testing_support {

class HandClock final : public DeferredRunner {
public:
    Handle schedule(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        // The due time is absolute: a delay of 50 ms asked for when the clock stands at 100 is
        // stored as 150, and runs in the first advance that brings the clock to 150 or beyond.
        m_pending.emplace(m_next, std::make_pair(m_now + delay, std::move(callback)));
        return m_next++;
    }
    void cancel(Handle handle) override { m_pending.erase(handle); }
    bool isPending(Handle handle) const override { return m_pending.count(handle) != 0; }
    // Runs what falls due within `step`, then lets the event loop settle.
    void advance(std::chrono::milliseconds step)
    {
        m_now += step;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.first <= m_now) {
                // Taken out of the map before it runs, so isPending is already false inside the
                // callback, and a callback that schedules itself again gets a new entry under a
                // new handle.
                auto callback = std::move(it->second.second);
                it = m_pending.erase(it);
                callback();
            } else {
                ++it;
            }
        }
        drainEvents();
    }

private:
    std::map<Handle, std::pair<std::chrono::milliseconds, std::function<void()>>> m_pending;
    std::chrono::milliseconds m_now{0};
    Handle m_next = 1;
};

} // namespace testing_support

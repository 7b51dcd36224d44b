// A door a test opens by hand: coroutines that wait on it resume when it opens.
#pragma once

#include <coroutine>
#include <vector>

class Gate {
public:
    struct Awaiter {
        Gate& gate;
        bool await_ready() const noexcept { return gate.m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate.m_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{*this}; }
    void open()
    {
        m_open = true;
        auto waiters = std::move(m_waiters);
        for (auto waiter : waiters)
            waiter.resume();
    }

private:
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// A delay that coroutines can wait for, on the window's DeferredRunner (or a Qt timer without one).
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

class DeferredRunner;

// UI thread only. Opens once, `delay` after `start`; waiters resume inside the runner's callback. A gate
// whose owner goes before it opens never opens: its waiters stay suspended (the task ends unseen).
class WithdrawalGate {
public:
    // Null `runner`: a Qt timer in the context of `owner`.
    static std::shared_ptr<WithdrawalGate> start(DeferredRunner* runner, QObject* owner,
                                                 std::chrono::milliseconds delay);

    bool isOpen() const { return m_open; }

    struct Awaiter {
        std::shared_ptr<WithdrawalGate> gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    // Ready at once when open.
    static Awaiter wait(std::shared_ptr<WithdrawalGate> gate) { return Awaiter{std::move(gate)}; }

private:
    void openNow();

    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

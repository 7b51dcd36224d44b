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
// whose runner or owner goes before it opens is cancelled: its waiters resume on a later turn and throw
// TaskCancelled, so their tasks end instead of staying suspended.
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
        void await_resume() const;
    };
    // Ready at once when open.
    static Awaiter wait(std::shared_ptr<WithdrawalGate> gate) { return Awaiter{std::move(gate)}; }

private:
    void openNow();
    void cancel();

    bool m_open = false;
    bool m_cancelled = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

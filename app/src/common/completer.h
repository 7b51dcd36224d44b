// The completing side of a future: whoever holds it completes (or fails) the future once; every
// awaiter resumes on the next turn of the event loop, never inside complete(), so the code that
// completes (a dialog closing, a map being cleared) is never re-entered by the awaiter.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

template <typename T> class Completer {
public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done; }

    // Later calls, once completed, change nothing and return false.
    bool complete(T value)
    {
        if (m_state->done)
            return false;
        m_state->value = std::move(value);
        finish();
        return true;
    }

    bool fail(std::exception_ptr error)
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        finish();
        return true;
    }

    // May be awaited by any number of tasks, before or after completion.
    QCoro::Task<T> future() const
    {
        const std::shared_ptr<State> state = m_state;
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        co_return *state->value;
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    void finish()
    {
        m_state->done = true;
        for (std::coroutine_handle<> handle : std::exchange(m_state->waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

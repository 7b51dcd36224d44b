// A wait for one signal that also ends when its sender or one of its owners is destroyed, so a task
// is never left suspended by an object that went away (a reply deleted with its network manager, a
// service torn down while its poll sleeps). That end resumes the task on a later turn of the event
// loop, never inside a destructor; the task then finds its owner gone through its LifetimeGuard.
//
//     LifetimeGuard guard(owner);
//     OwnedWait finished(reply, &QNetworkReply::finished, {owner});
//     co_await std::move(finished);
//     guard.check();
#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <initializer_list>
#include <memory>
#include <utility>

// UI thread only. Named before it is awaited (GCC 12), then awaited once, moved: `co_await
// std::move(wait)`. A null sender or owner counts as gone: the wait is over at once.
class OwnedWait {
public:
    template <typename Sender, typename Signal>
    OwnedWait(Sender* sender, Signal signal, std::initializer_list<QObject*> owners)
    {
        if (!sender || std::any_of(owners.begin(), owners.end(), [](QObject* o) { return !o; }))
            return;
        m_state = std::make_unique<State>();
        State* state = m_state.get();
        QObject::connect(sender, signal, &state->relay, [state] { state->resume(); });
        state->endWith(sender);
        for (QObject* owner : owners)
            state->endWith(owner);
    }

    bool await_ready() const noexcept { return !m_state; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->handle = handle; }
    void await_resume() const noexcept {}

private:
    // On the heap: the connections keep its address while the awaiter moves.
    struct State {
        QObject relay; // its end drops every connection
        std::coroutine_handle<> handle;

        void endWith(QObject* object)
        {
            QObject::connect(object, &QObject::destroyed, &relay,
                             [this] { QTimer::singleShot(0, &relay, [this] { resume(); }); });
        }
        // Once: the state goes with the awaiter as the task goes on.
        void resume()
        {
            if (const std::coroutine_handle<> waiting = std::exchange(handle, {}))
                waiting.resume();
        }
    };
    std::unique_ptr<State> m_state;
};

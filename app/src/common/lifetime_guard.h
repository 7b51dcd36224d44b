// A task that waits on anything but a core reply (a timer, a call to another window, a dialog's
// answer) may resume after the object that started it is gone. It takes a guard of that object
// before the wait and checks it after every wait; a gone owner ends the task with TaskCancelled,
// which `runDetached` takes quietly (the test helper hands it on, so a test can expect it). A task
// waiting on a core reply needs no guard: the window's ports resume it with TaskCancelled.
//
//     LifetimeGuard guard(this);
//     co_await QCoro::sleepFor(100ms);
//     guard.check();
#pragma once

#include "generated_bridge/task_cancelled.h"

#include <QObject>
#include <QPointer>

class LifetimeGuard {
public:
    // A null owner counts as gone.
    explicit LifetimeGuard(QObject* owner) : m_owner(owner) {}

    bool alive() const { return !m_owner.isNull(); }
    explicit operator bool() const { return alive(); }

    // Throws TaskCancelled when the owner is gone.
    void check() const
    {
        if (!alive())
            throw TaskCancelled{};
    }

private:
    QPointer<QObject> m_owner;
};

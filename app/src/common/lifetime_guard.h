// A task that waits on anything but a core reply (a timer, a call to another window, a dialog's
// answer) may resume after the object that started it is gone. It takes a guard of that object
// before the wait and checks it after every wait; a gone owner ends the task with TaskCancelled,
// which `runDetached` and the test helpers take quietly.
//
//     LifetimeGuard guard(this);
//     co_await QCoro::sleepFor(100ms);
//     guard.check();
#pragma once

#include <QObject>
#include <QPointer>

#include <exception>

struct TaskCancelled : std::exception {
    const char* what() const noexcept override { return "task cancelled: its owner is gone"; }
};

class LifetimeGuard {
public:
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

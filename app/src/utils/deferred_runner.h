// Runs callbacks after a delay. The application uses Qt timers; tests advance a hand-driven clock.
#pragma once

#include <QHash>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class DeferredRunner {
public:
    using Handle = int;

    virtual ~DeferredRunner() = default;
    virtual Handle schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancel(Handle handle) = 0;
    virtual bool isPending(Handle handle) const = 0;
};

// UI thread only; callbacks run on the event loop of `context`'s thread.
class QtDeferredRunner : public QObject, public DeferredRunner {
public:
    explicit QtDeferredRunner(QObject* parent = nullptr) : QObject(parent) {}

    Handle schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(Handle handle) override;
    bool isPending(Handle handle) const override;

private:
    QHash<Handle, QObject*> m_timers; // owned (children), deleted when they fire or are cancelled
    Handle m_next = 1;
};

// Ends after `ms` on `clock`; a timer that goes with its runner (the window closed) ends the task with
// TaskCancelled instead of leaving it suspended for good.
QCoro::Task<bool> sleepOn(DeferredRunner& clock, int ms);

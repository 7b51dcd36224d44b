// Runs the event loop until a task ends; the safety bound is a failure, never a measurement.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// The bound applies to each wait separately, not to a whole test.
inline constexpr std::chrono::seconds kAsyncSafetyBound{20};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace, where QString is declared.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Spins until `done()` or the bound; returns false (and fails the test) at the bound.
inline bool spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kAsyncSafetyBound);
    // The condition is tested before the deadline, so a task that has already ended returns
    // without handling an event, and one that ends just at the bound still counts as done.
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "safety bound hit while waiting";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets queued calls of the current turn run.
inline void drainEvents()
{
    // Handling one event may post another, so a single pass might not be enough. Longer chains
    // than these passes cover need spinUntil().
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

template <typename T> T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool finished = false;
    // The lambda captures nothing and takes its data as parameters, because the lambda object is
    // gone after this statement while the coroutine may still be suspended. Parameters live in the
    // coroutine frame; the references point to the locals above.
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& err,
                      bool& flag) -> QCoro::Task<> {
        try {
            out = co_await std::move(inner);
        } catch (...) {
            err = std::current_exception();
        }
        // Set after the try block, so a task that throws ends the wait just as one that returns.
        flag = true;
    }(std::move(task), result, error, finished);
    spinUntil([&] { return finished; });
    // The error is checked first, since a failed task leaves the result empty too and its own
    // exception would be hidden behind the general one.
    if (error)
        std::rethrow_exception(error);
    if (!result)
        throw std::runtime_error("task did not finish");
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr& err, bool& flag) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            err = std::current_exception();
        }
        flag = true;
    }(std::move(task), error, finished);
    spinUntil([&] { return finished; });
    if (error)
        std::rethrow_exception(error);
    // Without a value to test, the flag itself tells a task that ended from a wait that hit the
    // bound.
    if (!finished)
        throw std::runtime_error("task did not finish");
}

// Shared helpers of the bindings' tests: the application object and running tasks to the end.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace bridge_test {

// Generous: a hit is a hang, never a measurement.
constexpr int kSafetyBoundMs = 20000;

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "bridge_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives for the test process
}

// Runs the event loop until done() holds or the safety bound passes; false when the bound hit.
inline bool spinUntil(const std::function<bool()>& done)
{
    ensureApp();
    if (done())
        return true;
    QEventLoop loop;
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    bound.start(kSafetyBoundMs);
    poll.start(1);
    loop.exec();
    return !timedOut && done();
}

// Runs `task` to its end; rethrows its failure. A bound hit fails the test and ends the process,
// since the suspended frame still refers to this stack.
template <class T> T finish(QCoro::Task<T> task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto runner = body();
    if (!spinUntil([&] { return done; })) {
        ADD_FAILURE() << "task did not finish within the safety bound";
        std::terminate();
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Runs `task`, expecting it to fail with E; returns the error.
template <class E, class T> E failure(QCoro::Task<T> task)
{
    try {
        finish(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the task did not fail as expected");
}

} // namespace bridge_test

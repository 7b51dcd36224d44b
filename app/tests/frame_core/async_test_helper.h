// Drives the event loop until a task ends or a condition holds, within a generous bound; hitting
// the bound fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace testing_support {

inline constexpr std::chrono::seconds kSafetyBound{20};

// True when the condition held before the bound.
inline bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kSafetyBound)
{
    QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The task's value; rethrows its failure; a bound hit fails the test and throws.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds bound = kSafetyBound)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& error,
                      bool& finished) -> QCoro::Task<void> {
        try {
            out.emplace(co_await inner);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper(std::move(task), value, failure, done);
    if (!runUntil([&] { return done; }, bound)) {
        ADD_FAILURE() << "task did not finish within the safety bound";
        throw std::runtime_error("safety bound hit");
    }
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

inline void await(QCoro::Task<void> task, std::chrono::milliseconds bound = kSafetyBound)
{
    auto asValue = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    await<bool>(asValue(std::move(task)), bound);
}

} // namespace testing_support

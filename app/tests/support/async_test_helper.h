// Drives the event loop until a task ends or a condition holds, within a generous bound; hitting
// the bound fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace testing_support {

inline constexpr std::chrono::seconds kSafetyBound{20};

// True when the condition held before the bound; the bound fails the test.
inline bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kSafetyBound)
{
    QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "safety bound hit while waiting";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Lets the queued calls of the current turn run; waits for nothing.
inline void drainEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The task's value; rethrows its failure; a bound hit fails the test and throws. The task's
// outcome lands in shared state, so a task that ends after a bound hit writes nowhere dangerous.
template <typename T> T await(QCoro::Task<T> task, std::chrono::milliseconds bound = kSafetyBound)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr failure;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            out->value.emplace(co_await inner);
        } catch (...) {
            out->failure = std::current_exception();
        }
        out->done = true;
    };
    auto running = wrapper(std::move(task), outcome);
    if (!runUntil([&] { return outcome->done; }, bound))
        throw std::runtime_error("task did not finish within the safety bound");
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    return std::move(*outcome->value);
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

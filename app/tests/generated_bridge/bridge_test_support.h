// Shared helpers of the bindings' tests: expecting a task to fail.
#pragma once

#include "async_test_helper.h"

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace bridge_test {

// Runs `task`, expecting it to fail with E; returns the error.
template <class E, class T> E failure(QCoro::Task<T> task)
{
    try {
        testing_support::await(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the task did not fail as expected");
}

} // namespace bridge_test

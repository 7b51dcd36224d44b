// Shared by the settings tests: a task started now and looked at later, and the draft's clock moved
// on whenever a save waits.
#pragma once

#include "async_test_helper.h"
#include "manual_clock.h"

#include "models/settings_draft.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <string>

namespace settings_test {

struct Started {
    bool done = false;
    std::exception_ptr failure;

    // The failure's text as the user sees it, "" when the task ended well.
    std::string error() const
    {
        if (!failure)
            return {};
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return settingsErrorText(e).toStdString();
        }
        return "?";
    }
};

inline std::shared_ptr<Started> start(QCoro::Task<> task)
{
    auto state = std::make_shared<Started>();
    auto run = [](QCoro::Task<> inner, std::shared_ptr<Started> out) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (...) {
            out->failure = std::current_exception();
        }
        out->done = true;
    };
    run(std::move(task), state);
    return state;
}

// Runs the event loop until `started` ends, moving `clock` on by each wait it is asked for.
inline bool finishWithClock(const Started& started, ManualClock& clock)
{
    return testing_support::runUntil([&] {
        if (clock.pendingCount() > 0)
            clock.advance(std::chrono::milliseconds(50));
        return started.done;
    });
}

} // namespace settings_test

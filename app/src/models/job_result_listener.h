// The wait for the next job result that removals use; fails after 5 s.
#pragma once

#include "common/completer.h"
#include "models/json_fields.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class DeferredRunner;

class JobResultListener {
public:
    static constexpr std::chrono::seconds timeoutSeconds{5};

    explicit JobResultListener(DeferredRunner& clock) : m_clock(clock) {}
    ~JobResultListener();
    JobResultListener(const JobResultListener&) = delete;
    JobResultListener& operator=(const JobResultListener&) = delete;

    // Fails with "Already start listen" while a wait runs (that wait is untouched), "Time out" after 5 s.
    QCoro::Task<Json> start();
    // Ends the running wait with the result; nothing without one.
    void complete(const Json& result);
    bool running() const { return m_completer.has_value(); }

private:
    DeferredRunner& m_clock;
    std::optional<Completer<Json>> m_completer;
    std::optional<int> m_timer;
};

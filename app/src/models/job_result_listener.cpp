/*
 * Runs one wait at a time: start arms a completer and a timeout timer, and whichever of complete,
 * the timer or the destructor comes first settles the wait.
 */
#include "models/job_result_listener.h"

#include "generated_bridge/task_cancelled.h"
#include "utils/deferred_runner.h"

#include <stdexcept>

JobResultListener::~JobResultListener()
{
    if (m_timer)
        m_clock.cancel(*m_timer);
    if (m_completer)
        m_completer->fail(std::make_exception_ptr(TaskCancelled{}));
}

QCoro::Task<Json> JobResultListener::start()
{
    if (m_completer)
        throw std::runtime_error("Already start listen");
    m_completer.emplace();
    const Completer<Json> waiting = *m_completer;
    m_timer = m_clock.schedule(timeoutSeconds, [this] {
        m_timer.reset();
        // Emptied before it is failed, so code resumed by the failure can already call start
        // again.
        if (auto expired = std::exchange(m_completer, std::nullopt))
            expired->fail(std::make_exception_ptr(std::runtime_error("Time out")));
    });
    return waiting.future();
}

void JobResultListener::complete(const Json& result)
{
    if (!m_completer)
        return;
    if (m_timer)
        m_clock.cancel(*std::exchange(m_timer, std::nullopt));
    std::exchange(m_completer, std::nullopt)->complete(result);
}

/*
 * Keeps session events in a multimap ordered by due time and hands each to the session table from
 * one worker thread, which the first post starts. Posters and worker share the queue and the stop
 * flag under one mutex; once stop() has set the flag, later posts are ignored.
 */
#include "delayed_posts.h"

#include "session_table.h"

namespace standin {

void DelayedPosts::post(const std::string& sessionId, Json event, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_due.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(sessionId, std::move(event)));
    if (!m_worker.joinable())
        m_worker = std::thread([this] { run(); });
    m_wake.notify_all();
}

void DelayedPosts::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_due.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void DelayedPosts::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_due.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto first = m_due.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            // A copy: `stop` may free the entry while this waits.
            const auto due = first->first;
            m_wake.wait_until(lock, due);
            continue;
        }
        auto [sessionId, event] = std::move(first->second);
        m_due.erase(first);
        // Posting happens unlocked, so other threads can queue or stop meanwhile; the loop tests
        // m_stopping again once the lock is back.
        lock.unlock();
        m_sessions.postEvent(sessionId, event);
        lock.lock();
    }
}

} // namespace standin

// Session events posted after a delay, by one worker thread, in due order.
#pragma once

#include "wire_value.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace standin {

class SessionTable;

class DelayedPosts {
public:
    explicit DelayedPosts(SessionTable& sessions) : m_sessions(sessions) {}
    ~DelayedPosts() { stop(); }
    DelayedPosts(const DelayedPosts&) = delete;
    DelayedPosts& operator=(const DelayedPosts&) = delete;

    void post(const std::string& sessionId, Json event, std::chrono::milliseconds delay);
    void stop(); // drops what is not due yet

private:
    void run();

    SessionTable& m_sessions;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<std::string, Json>> m_due;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace standin

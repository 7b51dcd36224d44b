// The simulated peer's quality report: "update_quality_status" to every streaming session once a
// second, with the frame rate of each display it shows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace standin {

class SessionTable;

// Thread-safe. Its thread starts with the first streaming session and ends in stop().
class QualityReporter {
public:
    static constexpr std::chrono::seconds kInterval{1};

    explicit QualityReporter(SessionTable& sessions) : m_sessions(sessions) {} // not owned
    ~QualityReporter() { stop(); }
    QualityReporter(const QualityReporter&) = delete;
    QualityReporter& operator=(const QualityReporter&) = delete;

    void ensureRunning();
    void stop();

private:
    void run();

    SessionTable& m_sessions;
    std::mutex m_mutex; // guards m_stopping and the thread's start
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace standin

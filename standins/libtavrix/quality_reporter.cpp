/*
 * Runs one background thread that wakes once per kInterval, asks the session table for its quality
 * reports and posts one status event for each. ensureRunning() starts the thread on demand and
 * does nothing while it exists. stop() ends it for good, because m_stopping is never reset.
 */
#include "quality_reporter.h"

#include "session_table.h"

#include <string>

namespace standin {

void QualityReporter::ensureRunning() {
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable() || m_stopping)
        return;
    m_thread = std::thread([this] { run(); });
}

void QualityReporter::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without m_mutex, which run() must take again before it can return. The id check keeps
    // the thread from joining itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void QualityReporter::run() {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, kInterval, [this] { return m_stopping; })) {
        lock.unlock();
        for (const auto& report : m_sessions.qualityReports()) {
            Json fps = Json::object();
            for (const int32_t display : report.shown)
                fps[std::to_string(display)] = report.fps;
            const Json event{{"name", "update_quality_status"},
                             {"speed", "1.53MB/s"},
                             {"fps", fps.dump()},
                             {"delay", "18"},
                             {"target_bitrate", "2400"},
                             {"codec_format", "VP9"},
                             {"chroma", "4:2:0"}};
            m_sessions.postItem(report.sessionId, Json::array({0, event.dump()}));
        }
        lock.lock();
    }
}

} // namespace standin

// The connection manager's incoming clients as the core holds them, with the fixture's timed script.
#pragma once

#include "wire_value.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class CmClients {
public:
    // Posts one event text on the "cm" stream.
    using Post = std::function<void(const std::string& event)>;

    explicit CmClients(Post post) : m_post(std::move(post)) {}
    ~CmClients() { stop(); }
    CmClients(const CmClients&) = delete;
    CmClients& operator=(const CmClients&) = delete;

    // Takes the fixture's "clients" and starts its "script" (the steps' "after_ms" count from the
    // step before). A second start replaces the first.
    void start(const Json& fixture);
    void stop(); // drops the script's steps not run yet
    // Runs the script's next step now; false when none is left.
    bool runNextStep();
    // Runs one step object ({"add": client} | {"authorize": id} | {"remove": {"id","close"}} |
    // {"voice_call": {"id","in_voice_call","incoming_voice_call"}} | {"show_elevation": bool}).
    void runStep(const Json& step);

    Json list() const;
    size_t size() const;
    // False when no client has that id.
    bool loginResult(int64_t id, bool accepted);
    bool close(int64_t id);
    bool removeDisconnected(int64_t id);
    bool switchPermission(int64_t id, const std::string& name, bool enabled);
    bool setVoiceCall(int64_t id, bool inCall, bool incoming);

private:
    void run();
    Json* find(int64_t id); // m_mutex held
    void postClientEvent(const char* name, const Json& client);
    void postRemove(int64_t id, bool close);

    Post m_post;
    mutable std::mutex m_mutex;
    std::vector<Json> m_clients;
    std::vector<Json> m_script;
    size_t m_nextStep = 0;
    std::chrono::steady_clock::time_point m_due{};
    uint64_t m_generation = 0;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_worker;
};

} // namespace standin

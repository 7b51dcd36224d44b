/*
 * Holds the list of incoming clients, changes it through scripted steps or direct calls, and posts
 * events as JSON text through m_post. start loads a fixture and starts a worker when there is a
 * script; the worker's run and the manual runNextStep both take steps from m_nextStep and hand
 * them to runStep. m_mutex guards the list and the script position, and it is not recursive, so
 * methods change state under it and post only after releasing it.
 */
#include "cm_clients.h"

namespace standin {
namespace {

// Accepts a bare id or an object with an "id"; -1 stands for neither, so records without an
// integer id all compare equal.
int64_t idOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_object()) {
        const auto it = value.find("id");
        if (it != value.end() && it->is_number_integer())
            return it->get<int64_t>();
    }
    return -1;
}

// The permission names and their record keys are the same.
bool isPermission(const std::string& name) {
    static const char* const kNames[] = {"keyboard", "clipboard", "audio",       "file",
                                         "restart",  "recording", "block_input", "privacy_mode"};
    for (const char* known : kNames)
        if (name == known)
            return true;
    return false;
}

} // namespace

void CmClients::start(const Json& fixture) {
    // Joins the previous worker before the script is replaced: run keeps a reference into m_script
    // while it waits, and assigning to a joinable std::thread would terminate the process.
    stop();
    std::lock_guard lock(m_mutex);
    m_clients.clear();
    m_script.clear();
    if (const auto clients = fixture.find("clients"); clients != fixture.end() && clients->is_array())
        for (const auto& client : *clients)
            m_clients.push_back(client);
    if (const auto script = fixture.find("script"); script != fixture.end() && script->is_array())
        m_script.assign(script->begin(), script->end());
    m_nextStep = 0;
    m_stopping = false;
    ++m_generation;
    m_due = std::chrono::steady_clock::now();
    if (!m_script.empty())
        m_worker = std::thread([this] { run(); });
}

void CmClients::stop() {
    {
        // The lock ends before the join, because the worker needs m_mutex to wake up and see
        // m_stopping.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void CmClients::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping && m_nextStep < m_script.size()) {
        const Json& step = m_script[m_nextStep];
        const auto after = step.value("after_ms", 0);
        // Each due time builds on the previous one, not on when that step finished, so delays do
        // not drift: steps of 100 and 50 ms fall due 100 and 150 ms after the start.
        const auto due = m_due + std::chrono::milliseconds(after);
        const uint64_t generation = m_generation;
        const size_t index = m_nextStep;
        if (m_wake.wait_until(lock, due, [&] { return m_stopping || m_nextStep != index; }))
            continue; // stopped, or a step was run by hand meanwhile
        if (generation != m_generation)
            continue;
        m_due = due;
        // Copied and counted before unlocking, as runStep takes m_mutex itself and a manual step
        // may run meanwhile.
        const Json current = m_script[m_nextStep++];
        lock.unlock();
        runStep(current);
        lock.lock();
    }
}

bool CmClients::runNextStep() {
    Json step;
    {
        std::lock_guard lock(m_mutex);
        if (m_nextStep >= m_script.size())
            return false;
        step = m_script[m_nextStep++];
        // The following step's delay counts from now; the notify below makes the waiting worker
        // drop its old due time and take up the new step.
        m_due = std::chrono::steady_clock::now();
    }
    m_wake.notify_all();
    runStep(step);
    return true;
}

void CmClients::runStep(const Json& step) {
    if (const auto add = step.find("add"); add != step.end() && add->is_object()) {
        {
            std::lock_guard lock(m_mutex);
            // A client whose id is already listed is replaced in place rather than listed twice.
            if (Json* listed = find(idOf(*add)))
                *listed = *add;
            else
                m_clients.push_back(*add);
        }
        postClientEvent("add_connection", *add);
    }
    if (const auto authorize = step.find("authorize"); authorize != step.end())
        loginResult(idOf(*authorize), true);
    if (const auto remove = step.find("remove"); remove != step.end()) {
        const int64_t id = idOf(*remove);
        const bool closeIt = remove->is_object() && remove->value("close", false);
        bool known = false;
        {
            std::lock_guard lock(m_mutex);
            // The peer went: the core no longer serves the connection, whether or not its card stays.
            known = std::erase_if(m_clients, [id](const Json& client) { return idOf(client) == id; }) > 0;
        }
        // An id that matched no client posts nothing.
        if (known)
            postRemove(id, closeIt);
    }
    if (const auto call = step.find("voice_call"); call != step.end() && call->is_object())
        setVoiceCall(idOf(*call), call->value("in_voice_call", false),
                     call->value("incoming_voice_call", false));
    if (const auto show = step.find("show_elevation"); show != step.end() && show->is_boolean())
        m_post(Json{{"name", "show_elevation"}, {"show", show->get<bool>() ? "true" : "false"}}.dump());
}

Json CmClients::list() const {
    std::lock_guard lock(m_mutex);
    return Json(m_clients);
}

size_t CmClients::size() const {
    std::lock_guard lock(m_mutex);
    return m_clients.size();
}

Json* CmClients::find(int64_t id) {
    for (auto& client : m_clients)
        if (idOf(client) == id)
            return &client;
    return nullptr;
}

bool CmClients::loginResult(int64_t id, bool accepted) {
    Json client;
    {
        std::lock_guard lock(m_mutex);
        Json* listed = find(id);
        if (!listed)
            return false;
        if (!accepted) {
            // A refused client leaves the list without an event.
            std::erase_if(m_clients, [id](const Json& c) { return idOf(c) == id; });
            return true;
        }
        (*listed)["authorized"] = true;
        // Copied under the lock, since the listed pointer may dangle once another thread changes
        // the vector.
        client = *listed;
    }
    postClientEvent("add_connection", client);
    return true;
}

// Only marks the client as disconnected, so it stays listed for removeDisconnected to erase; the
// remove event carries close as "false".
bool CmClients::close(int64_t id) {
    {
        std::lock_guard lock(m_mutex);
        Json* listed = find(id);
        if (!listed)
            return false;
        (*listed)["disconnected"] = true;
    }
    postRemove(id, false);
    return true;
}

bool CmClients::removeDisconnected(int64_t id) {
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_clients,
                         [id](const Json& c) { return idOf(c) == id && c.value("disconnected", false); }) > 0;
}

bool CmClients::switchPermission(int64_t id, const std::string& name, bool enabled) {
    if (!isPermission(name))
        return false;
    std::lock_guard lock(m_mutex);
    Json* listed = find(id);
    if (!listed)
        return false;
    (*listed)[name] = enabled;
    return true;
}

bool CmClients::setVoiceCall(int64_t id, bool inCall, bool incoming) {
    Json client;
    {
        std::lock_guard lock(m_mutex);
        Json* listed = find(id);
        if (!listed)
            return false;
        (*listed)["in_voice_call"] = inCall;
        (*listed)["incoming_voice_call"] = incoming;
        client = *listed;
    }
    postClientEvent("update_voice_call_state", client);
    return true;
}

// The client travels as JSON text inside the event's JSON, so a receiver parses twice.
void CmClients::postClientEvent(const char* name, const Json& client) {
    m_post(Json{{"name", name}, {"client", client.dump()}}.dump());
}

void CmClients::postRemove(int64_t id, bool close) {
    m_post(Json{{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close ? "true" : "false"}}
               .dump());
}

} // namespace standin

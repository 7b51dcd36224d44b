/*
 * Keeps one PortForwarder per session id and steers it as sessions open and close and rules
 * change. open() fills the forwarder before the map sees it; added() and removed() then find it by
 * peer id, and close() or reset() takes it out. The map's mutex is held while a forwarder's own
 * mutex is taken, and PortForwarder does not call back here.
 */
#include "port_forwards.h"

namespace standin {

bool readRule(const Json& rule, uint16_t& localPort, std::string& host, uint16_t& remotePort) {
    const auto port = [](const Json& value, uint16_t& out) {
        if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 65535)
            return false;
        out = static_cast<uint16_t>(value.get<int64_t>());
        return true;
    };
    if (!rule.is_array() || rule.size() != 3 || !rule[1].is_string())
        return false;
    host = rule[1].get<std::string>();
    // The outputs may be partly written on failure: [8080, "localhost", 70000] sets the host and
    // 8080, then returns false. They count only when the result is true.
    return port(rule[0], localPort) && port(rule[2], remotePort);
}

void PortForwards::open(const std::string& sessionId, const std::string& peerId, bool rdp, const Json& rules,
                        uint16_t rdpPort) {
    Session session;
    session.peerId = peerId;
    session.rdp = rdp;
    session.forwarder = std::make_unique<PortForwarder>();
    if (rdp) {
        // Port 0 lets the kernel choose. The result stays empty when listening failed, and
        // newRdp() then returns false.
        session.rdpListening = session.forwarder->listen(0, {"localhost", rdpPort});
    } else if (rules.is_array()) {
        for (const Json& rule : rules) {
            uint16_t local = 0;
            uint16_t remote = 0;
            std::string host;
            if (readRule(rule, local, host, remote))
                session.forwarder->listen(local, {host, remote});
        }
    }
    // Declared before the lock, so it is destroyed after the unlock: ending a forwarder joins its
    // thread, which would hold up calls for other sessions.
    std::unique_ptr<PortForwarder> replaced;
    const std::lock_guard lock(m_mutex);
    if (auto it = m_sessions.find(sessionId); it != m_sessions.end())
        replaced = std::move(it->second.forwarder);
    m_sessions[sessionId] = std::move(session);
}

void PortForwards::close(const std::string& sessionId) {
    std::unique_ptr<PortForwarder> closing; // joined outside the lock
    const std::lock_guard lock(m_mutex);
    if (auto it = m_sessions.find(sessionId); it != m_sessions.end()) {
        closing = std::move(it->second.forwarder);
        m_sessions.erase(it);
    }
}

void PortForwards::added(const std::string& peerId, uint16_t localPort, const std::string& host,
                         uint16_t remotePort) {
    const std::lock_guard lock(m_mutex);
    for (auto& [id, session] : m_sessions) {
        // RDP sessions are skipped because their port comes from the kernel, not from a rule, and
        // a rule with the same number must not replace that listener.
        if (session.peerId == peerId && !session.rdp)
            session.forwarder->listen(localPort, {host, remotePort});
    }
}

void PortForwards::removed(const std::string& peerId, uint16_t localPort) {
    const std::lock_guard lock(m_mutex);
    for (auto& [id, session] : m_sessions) {
        if (session.peerId == peerId && !session.rdp)
            session.forwarder->drop(localPort);
    }
}

bool PortForwards::newRdp(const std::string& sessionId) {
    const std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end() || !it->second.rdpListening)
        return false;
    // No new listener is opened: two calls on port 40001 record [40001, 40001].
    it->second.newRdp.push_back(*it->second.rdpListening);
    return true;
}

Json PortForwards::describe(const std::string& sessionId) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return nullptr;
    const Session& session = it->second;
    Json listening = Json::array();
    for (const uint16_t port : session.forwarder->listening())
        listening.push_back(port);
    return Json{{"listening", listening},
                {"rdp_port", session.rdpListening ? Json(*session.rdpListening) : Json()},
                {"new_rdp", session.newRdp}};
}

void PortForwards::reset() {
    // Destroyed after the unlock, as in close(), so the joins happen outside the lock.
    std::map<std::string, Session> closing;
    const std::lock_guard lock(m_mutex);
    closing.swap(m_sessions);
}

} // namespace standin

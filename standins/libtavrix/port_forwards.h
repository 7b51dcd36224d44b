// The forwarding of every open port-forward session: a tunnel-mode session listens on each rule
// stored in its peer's record, an RDP-mode session on one free port toward the peer's remote-desktop
// port. Calls may come from any thread.
#pragma once

#include "port_forwarder.h"
#include "wire_value.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class PortForwards {
public:
    // Starts forwarding for a session; `rules` are the peer's stored [local, host, remote] lists,
    // `rdpPort` the loopback port an RDP-mode session leads to.
    void open(const std::string& sessionId, const std::string& peerId, bool rdp, const Json& rules,
              uint16_t rdpPort);
    void close(const std::string& sessionId);
    // A rule added or removed: every open tunnel-mode session of the peer follows it.
    void added(const std::string& peerId, uint16_t localPort, const std::string& host, uint16_t remotePort);
    void removed(const std::string& peerId, uint16_t localPort);
    // sessionNewRdp: the session's listening port is recorded; false for a session not in RDP mode.
    bool newRdp(const std::string& sessionId);
    // Test control: {"listening": [ports], "rdp_port": port or null, "new_rdp": [ports]}, or null.
    Json describe(const std::string& sessionId) const;
    void reset();

private:
    struct Session {
        std::string peerId;
        bool rdp = false;
        std::unique_ptr<PortForwarder> forwarder;
        std::optional<uint16_t> rdpListening;
        std::vector<uint16_t> newRdp;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, Session> m_sessions;
};

// A stored rule [local, host, remote] with both ports in range; false for anything else.
bool readRule(const Json& rule, uint16_t& localPort, std::string& host, uint16_t& remotePort);

} // namespace standin

// The TCP tunnels of one port-forward session: local listeners on 127.0.0.1, each carrying the
// connections it accepts to a target on this machine's loopback, the way the simulated peer would to
// a host it sees. One worker thread per session moves the bytes both ways (with half-close).
//
// Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class PortForwarder {
public:
    struct Target {
        std::string host; // as the rule names it; only "localhost" and loopback addresses are reached
        uint16_t port = 0;
    };

    PortForwarder();
    ~PortForwarder(); // closes every listener and connection and joins the worker
    PortForwarder(const PortForwarder&) = delete;
    PortForwarder& operator=(const PortForwarder&) = delete;

    // Listens on 127.0.0.1:`localPort` (0: a free port) toward `target`, in place of a listener on the
    // same port. Returns the port listened on, or none when it cannot be bound (logged).
    std::optional<uint16_t> listen(uint16_t localPort, Target target);
    // Drops the listener of that port and every connection it accepted.
    void drop(uint16_t localPort);
    std::vector<uint16_t> listening() const;

    // Whether the rule's host is one this machine reaches as the peer's own: "localhost" or a
    // loopback address.
    static bool reachable(const std::string& host);

private:
    struct Pipe;
    struct Listener;
    struct Connection;

    void run();
    void wake();
    void accept(Listener& listener);
    void closeConnectionsOf(uint16_t localPort);

    mutable std::mutex m_mutex; // guards the listeners; the connections are the worker's own
    std::map<uint16_t, std::unique_ptr<Listener>> m_listeners;
    std::vector<std::unique_ptr<Listener>> m_retired; // closed by the worker
    std::vector<uint16_t> m_dropped;                  // whose connections the worker ends
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_wake[2] = {-1, -1};
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace standin

/*
 * Carries TCP connections between local listeners and loopback targets on one worker thread.
 * listen() and drop() change the listener map under the mutex, then write to the wake pipe so that
 * poll() returns and run() takes a new snapshot. Each pass of run() frees retired listeners, ends
 * the connections of dropped ports, polls, accepts, and moves bytes through each connection's two
 * kernel pipes. The connections are touched by the worker alone and need no lock. A listener that
 * has entered the map is freed only by the worker or after the worker was joined.
 */
#include "port_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace standin {
namespace {

// 1048576 bytes: both the pipe size asked of the kernel and the most that one direction holds
// before it stops reading.
constexpr size_t kPipeBytes = 1 << 20;

// Resetting the descriptor to -1 makes a second call do nothing, so it cannot close a number the
// system has since given to another socket.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool loopbackAddress(const std::string& host, sockaddr_storage& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (host == "localhost" ||
        (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1 && (ntohl(v4->sin_addr.s_addr) >> 24) == 127)) {
        if (host == "localhost")
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1 && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) {
        v6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

struct PortForwarder::Listener {
    int fd = -1;
    // The port really bound, which differs from the requested one when that was 0. It is the key
    // in m_listeners and the mark on accepted connections.
    uint16_t port = 0;
    Target target;
    ~Listener() { closeFd(fd); }
};

// One direction of a connection: bytes read from `from` wait in a kernel pipe until `to` takes them.
struct PortForwarder::Pipe {
    // Both sockets are borrowed: the Connection closes them, and the destructor here closes only
    // `buffer`.
    int from = -1;
    int to = -1;
    int buffer[2] = {-1, -1};
    size_t buffered = 0;
    bool ended = false; // `from` said end of stream (or failed)
    bool done = false;  // and `to` was told

    bool open() {
        if (::pipe2(buffer, O_NONBLOCK | O_CLOEXEC) != 0)
            return false;
        ::fcntl(buffer[1], F_SETPIPE_SZ, int(kPipeBytes));
        return true;
    }
    ~Pipe() {
        closeFd(buffer[0]);
        closeFd(buffer[1]);
    }
    // At the limit the source is no longer read, so TCP flow control holds back a fast sender
    // until the other side catches up.
    bool wantsRead() const { return !ended && buffered < kPipeBytes; }
    bool wantsWrite() const { return buffered > 0; }

    // Moves what it can; false when the connection broke.
    bool pump(bool readable, bool writable) {
        // splice moves the bytes inside the kernel, and `buffered` is the only count of them. End
        // of stream and a hard read error are treated alike: reading stops, but what is already
        // buffered is still delivered.
        if (readable && wantsRead()) {
            const ssize_t n = ::splice(from, nullptr, buffer[1], nullptr, kPipeBytes - buffered,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0)
                buffered += size_t(n);
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                ended = true;
        }
        if (writable && wantsWrite()) {
            const ssize_t n =
                ::splice(buffer[0], nullptr, to, nullptr, buffered, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0)
                buffered -= size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        // The half-close waits for an empty buffer so that the last bytes go out first. With 300
        // bytes left at end of stream, the call that writes them brings `buffered` to 0 and then
        // shuts down writing.
        if (ended && buffered == 0 && !done) {
            ::shutdown(to, SHUT_WR);
            done = true;
        }
        return true;
    }
};

struct PortForwarder::Connection {
    uint16_t localPort = 0;
    int client = -1;
    int upstream = -1;
    Pipe out; // client to upstream
    Pipe back;
    bool broken = false;

    ~Connection() {
        closeFd(client);
        closeFd(upstream);
    }
    // Both directions must be done, so a client that has finished sending can still receive its
    // reply.
    bool finished() const { return broken || (out.done && back.done); }
};

PortForwarder::PortForwarder() {
    // Non-blocking at both ends: wake() must not stall on a full pipe, and the worker's draining
    // loop must stop at an empty one.
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
        std::perror("standin: port forward wake pipe");
    // Started last because run() polls m_wake from its first pass.
    m_worker = std::thread([this] { run(); });
}

PortForwarder::~PortForwarder() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // poll() waits without a timeout, so setting the flag alone would not end it. The pipe is
    // closed only after the join, since the worker polls it until then.
    wake();
    m_worker.join();
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

bool PortForwarder::reachable(const std::string& host) {
    sockaddr_storage address;
    socklen_t length = 0;
    return loopbackAddress(host, address, length);
}

std::optional<uint16_t> PortForwarder::listen(uint16_t localPort, Target target) {
    // drop() takes the mutex itself, so it must run before the lock below. The worker may not have
    // closed the old socket by the time of bind(); its shutdown and SO_REUSEADDR let the port be
    // bound again.
    if (localPort != 0)
        drop(localPort);
    auto listener = std::make_unique<Listener>();
    listener->target = std::move(target);
    listener->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(localPort);
    socklen_t length = sizeof address;
    if (listener->fd < 0 ||
        ::bind(listener->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->fd, 64) != 0 ||
        ::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "standin: port forward cannot listen on 127.0.0.1:%u: %s\n", unsigned(localPort),
                     std::strerror(errno));
        return std::nullopt;
    }
    // For a request of 0, getsockname has filled in the port the kernel chose, which the caller
    // needs for a later drop().
    listener->port = ntohs(address.sin_port);
    const uint16_t port = listener->port;
    {
        const std::lock_guard lock(m_mutex);
        m_listeners[port] = std::move(listener);
    }
    wake();
    return port;
}

void PortForwarder::drop(uint16_t localPort) {
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_listeners.find(localPort);
        if (it == m_listeners.end())
            return;
        // Refuses new connections now; the worker closes the socket and ends the accepted ones.
        ::shutdown(it->second->fd, SHUT_RDWR);
        // Ownership moves instead of ending here, because the worker may still hold a raw pointer
        // to this listener from its current pass.
        m_retired.push_back(std::move(it->second));
        m_listeners.erase(it);
        m_dropped.push_back(localPort);
    }
    wake();
}

std::vector<uint16_t> PortForwarder::listening() const {
    const std::lock_guard lock(m_mutex);
    std::vector<uint16_t> ports;
    for (const auto& [port, listener] : m_listeners)
        ports.push_back(port);
    return ports;
}

void PortForwarder::wake() {
    const char byte = 1;
    // A write that fails on a full pipe loses nothing: the bytes already waiting make poll()
    // return.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
}

void PortForwarder::accept(Listener& listener) {
    // Takes waiting connections until the non-blocking accept4 fails. The host is checked here and
    // not in listen(), so a rule for a host outside loopback still listens, but its clients are
    // closed at once.
    while (true) {
        const int client = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        sockaddr_storage target;
        socklen_t length = 0;
        if (!loopbackAddress(listener.target.host, target, length)) {
            std::fprintf(stderr, "standin: port forward to %s:%u refused: not a loopback address\n",
                         listener.target.host.c_str(), unsigned(listener.target.port));
            ::close(client);
            continue;
        }
        reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(listener.target.port); // same place in v6
        const int upstream = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Loopback answers at once, so a blocking connect keeps the worker simple.
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&target), length) != 0) {
            std::fprintf(stderr, "standin: port forward to %s:%u failed: %s\n", listener.target.host.c_str(),
                         unsigned(listener.target.port), std::strerror(errno));
            if (upstream >= 0)
                ::close(upstream);
            ::close(client);
            continue;
        }
        ::fcntl(upstream, F_SETFL, ::fcntl(upstream, F_GETFL) | O_NONBLOCK);
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->localPort = listener.port;
        connection->client = client;
        connection->upstream = upstream;
        connection->out.from = client;
        connection->out.to = upstream;
        connection->back.from = upstream;
        connection->back.to = client;
        if (!connection->out.open() || !connection->back.open())
            continue; // closed with the connection
        m_connections.push_back(std::move(connection));
    }
}

void PortForwarder::run() {
    // A write to a connection whose other end went raises SIGPIPE: here it only fails the write.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::vector<pollfd> fds;
    std::vector<Listener*> listeners;
    while (true) {
        std::vector<std::unique_ptr<Listener>> retired;
        std::vector<uint16_t> dropped;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
            // Taken under the same lock as the snapshot, so a dropped port's old connections end
            // before a new listener on that port is accepted from. closeConnectionsOf() matches by
            // port alone and could not tell them apart later.
            retired.swap(m_retired);
            dropped.swap(m_dropped);
            listeners.clear();
            for (const auto& [port, listener] : m_listeners)
                listeners.push_back(listener.get());
        }
        retired.clear();
        for (const uint16_t port : dropped)
            closeConnectionsOf(port);

        // Index 0 is the wake pipe, then come the listeners, then two entries per connection,
        // client first. With 2 listeners and 3 connections, firstConnection is 3, the size is 9,
        // and connection 1 sits at 5 and 6.
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        for (Listener* listener : listeners)
            fds.push_back({listener->fd, POLLIN, 0});
        const size_t firstConnection = fds.size();
        for (const auto& connection : m_connections) {
            // Each socket serves both directions: the client is read for `out` and written for
            // `back`. POLLOUT is asked for only when bytes wait, since an idle socket is nearly
            // always writable and would keep poll() from sleeping.
            short client = 0;
            short upstream = 0;
            if (connection->out.wantsRead())
                client |= POLLIN;
            if (connection->back.wantsWrite())
                client |= POLLOUT;
            if (connection->back.wantsRead())
                upstream |= POLLIN;
            if (connection->out.wantsWrite())
                upstream |= POLLOUT;
            fds.push_back({connection->client, client, 0});
            fds.push_back({connection->upstream, upstream, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char bytes[64];
            while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
            }
        }
        // A listener dropped meanwhile is retired, not freed, until the next pass.
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (fds[1 + i].revents & POLLIN)
                accept(*listeners[i]);
        }
        // Connections accepted in this pass come after the ones polled.
        const size_t polled = (fds.size() - firstConnection) / 2;
        for (size_t i = 0; i < polled; ++i) {
            const size_t at = firstConnection + 2 * i;
            Connection& connection = *m_connections[i];
            const short client = fds[at].revents;
            const short upstream = fds[at + 1].revents;
            // poll() reports POLLHUP and POLLERR unasked. Counting them as readable lets splice
            // meet the end of stream or the error itself.
            const bool clientIn = client & (POLLIN | POLLHUP | POLLERR);
            const bool upstreamIn = upstream & (POLLIN | POLLHUP | POLLERR);
            if (!connection.out.pump(clientIn, upstream & (POLLOUT | POLLERR)) ||
                !connection.back.pump(upstreamIn, client & (POLLOUT | POLLERR)))
                connection.broken = true;
        }
        // Erased only after the loop, because the index ties each connection to its entries in
        // `fds`.
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [](const auto& connection) { return connection->finished(); }),
                            m_connections.end());
    }
    m_connections.clear();
}

// Runs on the worker, hence without the lock. The connections end at once, and bytes still in
// their pipes are discarded.
void PortForwarder::closeConnectionsOf(uint16_t localPort) {
    m_connections.erase(
        std::remove_if(m_connections.begin(), m_connections.end(),
                       [&](const auto& connection) { return connection->localPort == localPort; }),
        m_connections.end());
}

} // namespace standin

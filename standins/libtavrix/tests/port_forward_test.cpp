// The stand-in's port forwarding: rules stored in the peer's record, bytes through the tunnels of an
// open session to a loopback echo server, RDP mode, and the ends of rules and sessions.
#include "core_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace standin::test {
namespace {

// The same id in two spellings: bare hex digits for the uuid() argument of the wire calls, and the
// hyphenated text for the standin_ controls.
constexpr const char* kSession = "00112233445566778899aabbccddeeff";
constexpr const char* kSessionText = "00112233-4455-6677-8899-aabbccddeeff";
constexpr const char* kPeer = "123456789";

// Listens on a free loopback port and sends back whatever it reads, then ends its side.
class EchoServer {
public:
    // Binding to port 0 lets the kernel choose the port. The thread starts last, when m_port is
    // set and the socket already listens.
    EchoServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (true) {
                // Clients are served one after another; further ones wait in the listen backlog.
                // The call fails once the destructor has shut the socket down, and that ends the
                // thread.
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client < 0)
                    return;
                // Counted before any byte goes back, so a client that has its echo is already
                // included. The counter is atomic because the test reads it from another thread.
                ++m_accepted;
                char buffer[65536];
                ssize_t n;
                // A read of 0 means the client has ended its sending side, and closing the
                // connection then ends the echo. A write may take just part of the buffer, so the
                // inner loop goes on from what was sent.
                while ((n = ::read(client, buffer, sizeof buffer)) > 0)
                    for (ssize_t sent = 0; sent < n;)
                        sent += std::max<ssize_t>(::write(client, buffer + sent, size_t(n - sent)), 0);
                ::close(client);
            }
        });
    }
    ~EchoServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        // The shutdown before this wakes the thread out of accept. The descriptor is closed after
        // the join, so its number cannot be reused while the thread still holds it.
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// Lets the kernel pick a port and closes the socket again, so that the port forwarding can bind
// the number itself. No connection was made on it, so nothing lingers on the port.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Connects to 127.0.0.1:port; -1 with errno when refused.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, and callers compare it with ECONNREFUSED, so the reason of the
        // failed connect is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Sends `text` (from a thread of its own, so that a large echo cannot block both), ends the sending
// side and reads until the other side ends.
std::string roundTrip(int fd, const std::string& text) {
    // Turns a failed connect into a text that no test sends, so it shows up as a plain mismatch.
    if (fd < 0)
        return "refused";
    // Repeats send, which may accept less than it was given. The shutdown at the end closes only
    // the sending direction: the far side sees the end of the text, while its answer can still
    // come back.
    std::thread writer([fd, &text] {
        for (size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
    });
    std::string answer;
    char buffer[65536];
    pollfd wait{fd, POLLIN, 0};
    // The 5 seconds apply to each wait for data and not to the whole transfer. When they pass, the
    // loop ends with what has arrived, so a stuck tunnel gives a short answer and not a hanging
    // test.
    while (::poll(&wait, 1, 5000) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    // The thread uses the descriptor and a reference to the caller's text, so it has to end before
    // the close and the return.
    writer.join();
    ::close(fd);
    return answer;
}

class PortForwardTest : public CoreTest {
protected:
    // Registers the session as a port-forward connection, with RDP mode on request, and starts it.
    // An empty text means it was accepted. A failed assertion leaves this helper but not the test
    // that called it.
    void open(bool rdp = false) {
        const Json refusal =
            takeSync(wire_session_add_sync(uuid(kSession), text(kPeer), false, false, true, rdp, false,
                                           text(""), false, text(""), false, nullptr))[0];
        ASSERT_EQ(refusal, "");
        wire_session_start(newPort(), uuid(kSession), text(kPeer));
    }
    // Waits for the reply, so that the rule is in place when the caller connects to its port.
    void addRule(uint16_t local, const std::string& host, uint16_t remote) {
        const int64_t port = newPort();
        wire_session_add_port_forward(port, uuid(kSession), local, text(host), remote);
        reply(port);
    }
    // The control hands over a text that the caller has to free; parsing makes a copy, so it can
    // go before the return. Without an open session the state is JSON null.
    Json forwarding() {
        char* text = standin_port_forwarding(kSessionText);
        Json json = Json::parse(text);
        standin_free_text(text);
        return json;
    }
    // Reads the rules from the peer's stored record and not from the session, so it shows what
    // would outlive a close.
    Json storedRules() {
        const Json record = Json::parse(takeSync(wire_main_get_peer_sync(text(kPeer)))[0].get<std::string>());
        return record.at("port_forwards");
    }
};

TEST_F(PortForwardTest, ARuleCarriesBytesBothWaysUntilItIsRemoved) {
    EchoServer echo;
    open();
    const uint16_t local = freePort();
    addRule(local, "localhost", echo.port());
    // A rule is stored as local port, host and remote port, in that order.
    EXPECT_EQ(storedRules(), Json::parse("[[" + std::to_string(local) + ", \"localhost\", " +
                                         std::to_string(echo.port()) + "]]"));
    // 3 << 20 is 3,145,728 bytes, 48 times the 64 KiB buffer used at either end, so the transfer
    // cannot go through in one piece.
    const std::string big(3 << 20, 'x');
    EXPECT_EQ(roundTrip(connectTo(local), "hello"), "hello");
    EXPECT_EQ(roundTrip(connectTo(local), big).size(), big.size()) << "half-close after a large transfer";

    // The same local port replaces the rule; then the rule goes and its port refuses.
    addRule(local, "127.0.0.1", echo.port());
    // One rule and not two: the local port identifies it, and the changed host did not add a
    // second entry.
    EXPECT_EQ(storedRules().size(), 1u);
    EXPECT_EQ(roundTrip(connectTo(local), "again"), "again");
    const int64_t port = newPort();
    wire_session_remove_port_forward(port, uuid(kSession), local);
    reply(port);
    EXPECT_EQ(storedRules(), Json::array());
    EXPECT_EQ(connectTo(local), -1);
    // Tells a port without a listener from a connect that failed for another reason.
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(PortForwardTest, StoredRulesListenWhileTheSessionIsOpenAndOtherHostsAreNotReached) {
    EchoServer echo;
    const uint16_t local = freePort();
    const uint16_t outside = freePort();
    open();
    addRule(local, "localhost", echo.port());
    // This host is in a range reserved for documentation, so it belongs to no real machine. It is
    // given the echo server's port so that a tunnel wrongly led to loopback would be noticed.
    addRule(outside, "192.0.2.1", echo.port());
    wire_session_close(newPort(), uuid(kSession));
    // The close is not awaited, so the queue is drained before the state and the port are checked.
    standin_drain();
    EXPECT_EQ(forwarding(), Json());
    EXPECT_EQ(connectTo(local), -1) << "a closed session listens no more";

    // The next session of the peer listens on the stored rules again.
    open();
    // Both rules listen, also the one whose host is not reached; its connection is accepted and
    // then ended without a byte.
    EXPECT_EQ(forwarding().at("listening").size(), 2u);
    EXPECT_EQ(roundTrip(connectTo(local), "stored"), "stored");
    // Taken before the attempt, so the comparison after it proves that the echo server saw no new
    // connection.
    const int accepted = echo.accepted();
    EXPECT_EQ(roundTrip(connectTo(outside), "away"), "") << "a host the peer would reach elsewhere";
    EXPECT_EQ(echo.accepted(), accepted);
}

TEST_F(PortForwardTest, RdpModeListensTowardThePeersRdpPortAndRecordsEachNewRdp) {
    EchoServer rdp;
    // Stored before the session opens, because RDP mode takes its target from the peer's option.
    // Here the echo server plays the RDP service.
    wire_main_set_peer_option(newPort(), text(kPeer), text("rdp_port"), text(std::to_string(rdp.port())));
    standin_drain();
    open(true);
    const Json state = forwarding();
    // Stops the test before the conversion below, which would throw if the port were null.
    ASSERT_TRUE(state.at("rdp_port").is_number());
    const uint16_t listening = state["rdp_port"].get<uint16_t>();
    EXPECT_EQ(roundTrip(connectTo(listening), "rdp"), "rdp");
    const int64_t port = newPort();
    wire_session_new_rdp(port, uuid(kSession));
    reply(port);
    // Each request is recorded with the local port that the session listens on for RDP; one
    // request gives one entry.
    EXPECT_EQ(forwarding().at("new_rdp"), Json::array({listening}));
    EXPECT_EQ(storedRules(), Json::array()) << "RDP mode stores no rule";
}

} // namespace
} // namespace standin::test

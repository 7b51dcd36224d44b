// Web requests through the core against a one-shot HTTP server on loopback.
#include "core_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace standin::test {
namespace {

// Bounds a run that goes wrong; a passing test leaves the polling loop as soon as the answer
// changes, so the length of this limit costs it nothing.
constexpr auto kSafetyBound = std::chrono::seconds(30);

// Accepts one connection, keeps the request, and answers only once released.
class OneShotServer {
public:
    // The address leaves its port at 0, so the kernel picks a free one, which getsockname reads
    // back. The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns, even if serve() has not reached accept yet.
    OneShotServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // Releases before joining, because serve() may still be waiting for m_released. It also needs
    // one client to have connected: until then the thread sits in accept and the join waits with
    // it.
    ~OneShotServer() {
        release();
        m_thread.join();
        ::close(m_listener);
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    // Blocks until serve() has sent its answer and stored the request, so release() has to come
    // first.
    std::string request() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_answered; });
        return m_request;
    }
    int port = 0;

private:
    void serve() {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        std::string received;
        char buffer[4096];
        for (;;) {
            // The request is complete once the blank line and the announced body are in. For a
            // body of 7 bytes that means end + 4 + 7 bytes in total; without a Content-Length the
            // body counts as empty. The 16 skips the header's name, colon and space, and stoul
            // stops at the carriage return behind the digits.
            const auto end = received.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto lengthAt = received.find("Content-Length: ");
                const size_t length =
                    lengthAt == std::string::npos ? 0 : std::stoul(received.substr(lengthAt + 16));
                if (received.size() >= end + 4 + length)
                    break;
            }
            const auto n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
        // Waiting here gives the mutex back, so release() can take it. Until then the client has
        // sent everything and received nothing, which keeps its request pending for as long as the
        // test likes.
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_released; });
        // The accented letter takes two bytes in UTF-8, so five characters give a Content-Length
        // of 6.
        const std::string body = "h\xC3\xA9llo";
        const std::string answer =
            "HTTP/1.1 201 Created\r\nX-Test: yes\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(connection);
        // Stored under the same lock as the flag, so request() never sees a half-written text.
        m_request = received;
        m_answered = true;
        m_wake.notify_all();
    }

    int m_listener = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    bool m_answered = false;
    std::string m_request;
};

using HttpTest = CoreTest;

// The answer has three forms in these tests: a single space while the request runs, null when
// there is no response, and otherwise a string holding the response as JSON.
Json status(const std::string& url) {
    const int64_t port = newPort();
    wire_main_get_http_status(port, text(url));
    return reply(port)[1];
}

// Asks until the answer is no longer " " (or the bound passes, which fails the test).
Json finalStatus(const std::string& url) {
    // A steady clock, so that a change of the system time can neither cut the wait short nor
    // stretch it.
    const auto deadline = std::chrono::steady_clock::now() + kSafetyBound;
    Json answer = status(url);
    while (answer == " " && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        answer = status(url);
    }
    EXPECT_NE(answer, " ") << "the request did not end within the safety bound";
    return answer;
}

// The server holds its answer back until release(), so the pending state is checked at a fixed
// point and not in a race with the response.
TEST_F(HttpTest, ARequestRunsUntilItsResponseArrives) {
    OneShotServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/api/login?x=1";
    wire_main_http_request(newPort(), text(url), text("post"), text("{\"a\":1}"),
                           text(R"({"Content-Type":"application/json","Authorization":"Bearer t0k"})"));
    EXPECT_EQ(status(url), " ");
    server.release();

    const Json answer = finalStatus(url);
    ASSERT_TRUE(answer.is_string());
    // The response is JSON inside a JSON string, hence the second parse.
    const Json response = Json::parse(answer.get<std::string>());
    EXPECT_EQ(response["status_code"], 201);
    // The server sends this header as X-Test; the response lists it in lower case.
    EXPECT_EQ(response["headers"]["x-test"], "yes");
    EXPECT_EQ(response["body"], "h\xC3\xA9llo");

    const std::string request = server.request();
    // rfind with position 0 can match only at the start, which makes it a prefix test. It also
    // shows that the method given as "post" goes out in capitals and that the query stays in the
    // path.
    EXPECT_EQ(request.rfind("POST /api/login?x=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Authorization: Bearer t0k\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.size() - 7), "{\"a\":1}");
}

TEST_F(HttpTest, ARequestThatCannotConnectIsAbsent) {
    int closedPort = 0;
    {
        OneShotServer server; // its port is free again once it is gone
        closedPort = server.port;
        // Released before the probe connects, so serve() does not stop at its wait. The probe
        // gives accept its one connection, and closing it ends the recv loop with no request;
        // after that the destructor can join the thread.
        server.release();
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(closedPort));
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address); // lets the server end
        ::close(probe);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    wire_main_http_request(newPort(), text(url), text("get"), nullptr, text("{}"));
    EXPECT_EQ(finalStatus(url), nullptr);
    // An address that was never asked for gives the same null as one that could not be reached.
    EXPECT_EQ(status("http://127.0.0.1:1/never-asked"), nullptr);
}

} // namespace
} // namespace standin::test

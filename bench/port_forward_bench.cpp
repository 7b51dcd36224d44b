// 256 MiB from a client through a stand-in tunnel (client, local port, forwarder, loopback sink)
// beside the same bytes written straight to the sink over loopback. Prints the ratio.
#include "port_forwarder.h"
#include "ratio_reporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr size_t kTotal = size_t(256) << 20;
constexpr size_t kChunk = size_t(1) << 20;

// Accepts one connection at a time and reads it to its end; `received` counts its bytes.
class Sink {
public:
    // Port 0 lets the system choose a free port, and getsockname then reads back which. The socket
    // already listens when the constructor returns, so a client may connect before the draining
    // thread reaches accept; the connection waits in the backlog.
    Sink()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Sink() { ::close(m_fd); }
    uint16_t port() const { return m_port; }

    // Reads one whole connection on a thread of its own.
    std::thread drainOne(size_t& received)
    {
        // The thread adds to the caller's received and uses m_fd, so it must be joined before
        // either goes away and before the count is read.
        return std::thread([this, &received] {
            const int client = ::accept(m_fd, nullptr, nullptr);
            std::vector<char> buffer(kChunk);
            ssize_t n;
            // read returns 0 at the end of the stream; in the straight run, it is the close at the
            // end of sendAll that brings this about.
            while ((n = ::read(client, buffer.data(), buffer.size())) > 0)
                received += size_t(n);
            ::close(client);
        });
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

void sendAll(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        ::close(fd);
        return;
    }
    static const std::vector<char> chunk(kChunk, 'v');
    for (size_t sent = 0; sent < kTotal;) {
        // send may take fewer bytes than offered: if it takes 300,000, sent grows by 300,000 and
        // the loop goes on from there. MSG_NOSIGNAL turns a closed connection into an error return
        // instead of a signal that would end the program.
        const ssize_t n = ::send(fd, chunk.data(), std::min(kChunk, kTotal - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::close(fd);
}

void run(benchmark::State& state, bool tunnel)
{
    Sink sink;
    standin::PortForwarder forwarder;
    const auto local = forwarder.listen(0, {"localhost", sink.port()});
    for (auto _ : state) {
        size_t received = 0;
        std::thread reader = sink.drainOne(received);
        sendAll(tunnel ? *local : sink.port());
        // sendAll can return while bytes are still on their way; the join extends the time until
        // the sink has read to the end.
        reader.join();
        if (received != kTotal)
            state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void BM_ThroughTunnel(benchmark::State& state)
{
    run(state, true);
}
void BM_Baseline_StraightToSink(benchmark::State& state)
{
    run(state, false);
}

} // namespace

// Real time, because the sink reads on a thread other than the timed one. MinTime and UseRealTime
// also add to the benchmark's name, and main has to repeat those endings exactly.
BENCHMARK(BM_ThroughTunnel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Baseline_StraightToSink)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv)
{
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_ThroughTunnel/min_time:1.000/real_time",
                  {"BM_Baseline_StraightToSink/min_time:1.000/real_time"}, 1.2);
}

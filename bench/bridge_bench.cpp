// Cost of the core-library bindings beside two baselines: a raw call through a C function pointer
// and a bare queued call round trip on the Qt event loop.
#include "generated_bridge/tavrix_impl.h"
#include "generated_bridge/tavrix_library.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

// Both are called directly, past the bindings. They must come from the same loaded copy of the
// core that the bindings open by path, because the port and the posting function are kept in that
// copy's globals.
extern "C" void bench_post_items(int64_t port, int count);
extern "C" int64_t bench_last_stream_port();

namespace {

// The bindings refer to the library and the context, so they are declared last and destroyed
// first.
struct Bench {
    Bench() : library(QString::fromUtf8(BRIDGE_BENCH_CORE_PATH))
    {
        if (!library.load())
            qFatal("cannot open the bench core: %s", qPrintable(library.errorString()));
        impl = std::make_unique<TavrixImpl>(library, &context);
    }
    TavrixLibrary library;
    QObject context;
    std::unique_ptr<TavrixImpl> impl;
};

Bench& bench()
{
    static Bench b;
    return b;
}

// Without WaitForMoreEvents the call returns at once when the queue is empty, so this spins
// instead of sleeping and adds no wake-up delay to the times.
void runUntil(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_Baseline_CFunctionPointer(benchmark::State& state)
{
    using Fn = WireSyncReturn* (*)();
    // Volatile forces a fresh load of the pointer for each call, so the compiler cannot see
    // through it and drop or inline the call.
    volatile Fn fn = reinterpret_cast<Fn>(bench().library.resolve("wire_main_get_app_name_sync", nullptr));
    for (auto _ : state)
        benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_Baseline_CFunctionPointer);

void BM_Baseline_QueuedCallRoundTrip(benchmark::State& state)
{
    QObject* context = &bench().context;
    for (auto _ : state) {
        bool done = false;
        // The context lives on this same thread, so a queued connection must be asked for; the
        // default would call the lambda directly and skip the event loop.
        QMetaObject::invokeMethod(
            context, [&done] { done = true; }, Qt::QueuedConnection);
        runUntil(done);
    }
}
BENCHMARK(BM_Baseline_QueuedCallRoundTrip)->UseRealTime();

void BM_SyncCallNoArgs(benchmark::State& state)
{
    TavrixImpl& impl = *bench().impl;
    for (auto _ : state)
        benchmark::DoNotOptimize(impl.mainGetAppNameSync());
}
BENCHMARK(BM_SyncCallNoArgs);

void BM_SyncCallTextArg(benchmark::State& state)
{
    TavrixImpl& impl = *bench().impl;
    const QString key = QStringLiteral("peer-tab-index");
    for (auto _ : state)
        benchmark::DoNotOptimize(impl.getLocalFlutterOption(key));
}
BENCHMARK(BM_SyncCallTextArg);

void BM_AsyncRoundTrip(benchmark::State& state)
{
    TavrixImpl& impl = *bench().impl;
    for (auto _ : state) {
        bool done = false;
        // The captures are by reference, which holds because runUntil() keeps this round's locals
        // alive until the coroutine has set the flag.
        auto call = [&]() -> QCoro::Task<> {
            benchmark::DoNotOptimize(co_await impl.mainGetMyId());
            done = true;
        };
        auto task = call();
        runUntil(done);
    }
}
BENCHMARK(BM_AsyncRoundTrip)->UseRealTime();

void BM_StreamItems(benchmark::State& state)
{
    constexpr int kBatch = 10000;
    TavrixImpl& impl = *bench().impl;
    int64_t received = 0;
    int64_t target = 0;
    bool done = false;
    // Items arrive through the event loop on this thread, so the counters need no lock although a
    // worker posts them.
    auto sub = impl.startGlobalEventStream("main").listen([&](QString item) {
        benchmark::DoNotOptimize(item);
        if (++received == target)
            done = true;
    });
    // The core records the port when the stream starts, so it is read only after the subscription
    // is made.
    const int64_t port = bench_last_stream_port();
    for (auto _ : state) {
        done = false;
        // The running total is never reset: the first round waits for item 10000, the second for
        // 20000. The target is set before posting so that no item can be counted against the old
        // one.
        target = received + kBatch;
        bench_post_items(port, kBatch);
        runUntil(done);
    }
    // Cancelled before the counters that the callback refers to go out of scope.
    sub.cancel();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StreamItems)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

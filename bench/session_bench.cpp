// A session's frame path (stand-in frame ready to owned image and the frame handed back) and its
// small-event dispatch, beside their baselines in the same run: one memcpy of the frame plus a bare
// queued call round trip (the reference: from a source another thread has just written, as the
// core's painter writes it), and a bare stream item plus parsing its text. Prints the frame path's
// ratios.
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/shared_state.h"
#include "native/platform_services.h"
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr size_t kFrameBytes = size_t(kFrameWidth) * kFrameHeight * 4;
constexpr int kEventBatch = 200;
constexpr auto kFramesPeer = "frames";
constexpr auto kStreamPeer = "stream";
constexpr auto kEventsPeer = "events";

// One window's core on the stand-in, shared by every benchmark of the run.
struct Bench : BenchCore {
    Bench() : BenchCore(TAVRIX_LIBRARY_PATH, config()) {}

    static Json config()
    {
        const Json display = benchDisplay(0, kFrameWidth, kFrameHeight);
        const Json second = benchDisplay(kFrameWidth, kFrameWidth, kFrameHeight);
        Json config;
        config["remote_peers"][kFramesPeer] = {{"fps", 0}, {"displays", Json::array({display})}};
        config["remote_peers"][kStreamPeer] = {{"fps", 1000}, {"displays", Json::array({display, second})}};
        config["remote_peers"][kEventsPeer] = {{"fps", 0}, {"displays", Json::array({display})}};
        return config;
    }

    std::shared_ptr<FFI> session(const QString& peerId)
    {
        return startBenchSession(environment(), registry, peerId);
    }
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

std::string idText(const FFI& ffi)
{
    return ffi.sessionId().toString(QUuid::WithoutBraces).toStdString();
}

void BM_Baseline_FrameMemcpyPlusQueuedCall(benchmark::State& state)
{
    frameMemcpyPlusQueuedCall(state, &bench().context, kFrameBytes, false);
}
BENCHMARK(BM_Baseline_FrameMemcpyPlusQueuedCall)->UseRealTime();

// The same with a source the way the core hands it over: freshly written by another thread, so it
// is not in this thread's caches.
void BM_Baseline_ColdFrameMemcpyPlusQueuedCall(benchmark::State& state)
{
    frameMemcpyPlusQueuedCall(state, &bench().context, kFrameBytes, true);
}
BENCHMARK(BM_Baseline_ColdFrameMemcpyPlusQueuedCall)->UseRealTime();

// From the frame-ready item to the owned image and the frame handed back; the core's painting of
// the next frame is left out.
void BM_FramePath1080p(benchmark::State& state)
{
    auto ffi = bench().session(kFramesPeer);
    int images = 0;
    ffi->imageModel().addObserver([&] { ++images; });
    const std::string sid = idText(*ffi);
    for (auto _ : state) {
        state.PauseTiming();
        const int before = images;
        standin_make_frame(sid.c_str(), 0);
        state.ResumeTiming();
        spinUntil([&] { return images > before; });
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
    awaitTask(ffi->close());
}
BENCHMARK(BM_FramePath1080p)->UseRealTime();

// Two displays streaming at the peer's highest rate; frames per second of each display.
void BM_TwoDisplaysStreaming1080p(benchmark::State& state)
{
    auto ffi = bench().session(kStreamPeer);
    awaitTask(bench().platform->ffiBind().sessionSwitchDisplay(true, ffi->sessionId(), QList<qint32>{0, 1}));
    int images = 0;
    ffi->imageModel().addObserver([&] { ++images; });
    spinUntil([&] { return images >= 4; });
    const int start = images;
    for (auto _ : state) {
        const int before = images;
        spinUntil([&] { return images >= before + 2; });
    }
    state.counters["frames_per_display"] =
        benchmark::Counter(double(images - start) / 2.0, benchmark::Counter::kIsRate);
    awaitTask(ffi->close());
}
BENCHMARK(BM_TwoDisplaysStreaming1080p)->UseRealTime();

// Session-stream items carrying "fingerprint" events, built once: two sets used in turn, so every
// event changes the value.
const std::vector<std::string>& fingerprintItems(int set)
{
    static const std::vector<std::string> sets[2] = {
        [] {
            std::vector<std::string> items;
            for (int i = 0; i < kEventBatch; ++i) {
                const Json event = {{"name", "fingerprint"}, {"fingerprint", "a" + std::to_string(i)}};
                items.push_back(Json::array({0, event.dump()}).dump());
            }
            return items;
        }(),
        [] {
            std::vector<std::string> items;
            for (int i = 0; i < kEventBatch; ++i) {
                const Json event = {{"name", "fingerprint"}, {"fingerprint", "b" + std::to_string(i)}};
                items.push_back(Json::array({0, event.dump()}).dump());
            }
            return items;
        }()};
    return sets[set];
}

void postBatch(const std::string& sessionId, int set)
{
    for (const std::string& item : fingerprintItems(set))
        standin_post_session_item(sessionId.c_str(), item.c_str());
}

// The same items on a session stream listened to directly, each text parsed and nothing more.
void BM_Baseline_BareStreamItemPlusParse(benchmark::State& state)
{
    TavrixImpl& core = bench().platform->ffiBind();
    const QUuid sessionId = QUuid::createUuid();
    core.sessionAddSync(sessionId, kEventsPeer, false, false, false, false, false, QString(), false,
                        QString(), false, std::nullopt);
    auto stream = core.sessionStart(sessionId, kEventsPeer);
    int parsed = 0;
    auto subscription = stream.listen([&](EventToUI item) {
        if (item.kind() != EventToUI::Kind::Event)
            return;
        const Json event = Json::parse(item.field0Text().toStdString());
        benchmark::DoNotOptimize(event);
        ++parsed;
    });
    const std::string sid = sessionId.toString(QUuid::WithoutBraces).toStdString();
    standin_drain();
    spinUntil([] { return true; });
    int set = 0;
    for (auto _ : state) {
        const int target = parsed + kEventBatch;
        postBatch(sid, set);
        set ^= 1;
        spinUntil([&] { return parsed >= target; });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEventBatch);
    awaitTask(core.sessionClose(sessionId));
    subscription.cancel();
}
BENCHMARK(BM_Baseline_BareStreamItemPlusParse)->UseRealTime();

// "fingerprint" from the session stream to the end of its handler.
void BM_SmallEventDispatch(benchmark::State& state)
{
    auto ffi = bench().session(kEventsPeer);
    Observable<QString>& fingerprint = FingerprintState::find(bench().registry, kEventsPeer);
    int handled = 0;
    fingerprint.listen([&](const QString&) { ++handled; });
    const std::string sid = idText(*ffi);
    int set = 0;
    for (auto _ : state) {
        const int target = handled + kEventBatch;
        postBatch(sid, set);
        set ^= 1;
        spinUntil([&] { return handled >= target; });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEventBatch);
    awaitTask(ffi->close());
}
BENCHMARK(BM_SmallEventDispatch)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Quiet: the handlers of later work log a line per event.
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench();
    const RatioReporter& results = run_benchmarks(argc, argv);
    // The fair reference: the core paints each frame on its own thread.
    results.print_ratio("BM_FramePath1080p/real_time",
                        {"BM_Baseline_ColdFrameMemcpyPlusQueuedCall/real_time"}, 1.3);
    results.print_ratio("BM_FramePath1080p/real_time", {"BM_Baseline_FrameMemcpyPlusQueuedCall/real_time"},
                        0);
    return 0;
}

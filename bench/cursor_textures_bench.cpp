// The peer's cursor and the display textures, beside their baselines in the same run: a "cursor_data"
// handled to its stored cursor against parsing its "colors" plus one image and one conversion; a new
// cursor scale against one smooth scaling; a 1080p texture frame from the core's thread to the image
// the painter reads against one memcpy by another thread plus a bare queued call (the reference) and
// against one memcpy of an in-cache frame plus the queued call; two displays drawn into textures.
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/cursor_data.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "native/platform_services.h"
#include "platform/pixelbuffer_texture_renderer.h"
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr size_t kFrameBytes = size_t(kFrameWidth) * kFrameHeight * 4;
constexpr auto kCursorPeer = "cursor";
constexpr auto kTexturePeer = "textures";

// One window's core on the stand-in, shared by every benchmark of the run.
struct Bench : BenchCore {
    Bench() : BenchCore(TAVRIX_LIBRARY_PATH, config()) {}
    // The core goes before the renderer it draws into.
    ~Bench() { platform.reset(); }

    static Json config()
    {
        const Json display = benchDisplay(0, kFrameWidth, kFrameHeight);
        const Json second = benchDisplay(kFrameWidth, kFrameWidth, kFrameHeight);
        Json config;
        config["remote_peers"][kCursorPeer] = {{"fps", 0}, {"displays", Json::array({display})}};
        config["remote_peers"][kTexturePeer] = {{"fps", 1000}, {"displays", Json::array({display, second})}};
        return config;
    }

    std::shared_ptr<FFI> session(const QString& peerId)
    {
        SessionEnvironment env = environment();
        env.rgbaRenderer = &renderer;
        return startBenchSession(env, registry, peerId);
    }

    PixelbufferTextureRenderer renderer;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

// The "colors" text of a side x side cursor with varied values.
const std::string& colorsText(int side)
{
    static std::map<int, std::string> texts;
    std::string& text = texts[side];
    if (text.empty()) {
        Json colors = Json::array();
        for (int i = 0; i < side * side * 4; ++i)
            colors.push_back((i * 37) % 256);
        text = colors.dump();
    }
    return text;
}

QImage cursorImage(int side)
{
    QImage image(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256, 200));
    return image;
}

void BM_Baseline_ColorsParsePlusImage(benchmark::State& state)
{
    const int side = int(state.range(0));
    const std::string& text = colorsText(side);
    for (auto _ : state) {
        const Json colors = Json::parse(text);
        QByteArray bytes(qsizetype(colors.size()), Qt::Uninitialized);
        for (size_t i = 0; i < colors.size(); ++i)
            bytes[qsizetype(i)] = char(colors[i].get<int>());
        const QImage image = QImage(reinterpret_cast<const uchar*>(bytes.constData()), side, side, side * 4,
                                    QImage::Format_RGBA8888)
                                 .copy();
        const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(converted.constBits());
    }
}
BENCHMARK(BM_Baseline_ColorsParsePlusImage)->Arg(32)->Arg(128)->UseRealTime();

// "cursor_data" to the stored, current cursor with its BGRA bytes.
void BM_CursorDataHandled(benchmark::State& state)
{
    const int side = int(state.range(0));
    static std::shared_ptr<FFI> ffi = bench().session(kCursorPeer);
    CursorModel& cursor = ffi->cursorModel();
    cursor.setCurrentCursorId("1");
    const Json event = {{"name", "cursor_data"},
                        {"id", "1"},
                        {"hotx", "0"},
                        {"hoty", "0"},
                        {"width", std::to_string(side)},
                        {"height", std::to_string(side)},
                        {"colors", colorsText(side)}};
    for (auto _ : state) {
        awaitTask(cursor.updateCursorData(event));
        benchmark::DoNotOptimize(cursor.currentData()->bgra().constData());
    }
}
BENCHMARK(BM_CursorDataHandled)->Arg(32)->Arg(128)->UseRealTime();

// Two new scales in turn, so that every call resizes.
constexpr double kScales[2] = {1.5, 1.75};

void BM_Baseline_SmoothScaled(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QImage image = cursorImage(side);
    int turn = 0;
    for (auto _ : state) {
        const int target = int(side * kScales[turn ^= 1]);
        const QImage scaled = image.scaled(target, target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_Baseline_SmoothScaled)->Arg(32)->Arg(128)->UseRealTime();

void BM_UpdateGetKeyNewScale(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QImage image = cursorImage(side);
    CursorData data("peer", "1", image, CursorData::bgraOf(image), 0, 0);
    int turn = 0;
    for (auto _ : state) {
        const QString key = data.updateGetKey(kScales[turn ^= 1]);
        benchmark::DoNotOptimize(key.constData());
        benchmark::DoNotOptimize(data.bgra().constData());
    }
}
BENCHMARK(BM_UpdateGetKeyNewScale)->Arg(32)->Arg(128)->UseRealTime();

void BM_Baseline_FrameMemcpyPlusQueuedCall(benchmark::State& state)
{
    frameMemcpyPlusQueuedCall(state, &bench().context, kFrameBytes, false);
}
BENCHMARK(BM_Baseline_FrameMemcpyPlusQueuedCall)->UseRealTime();

// A thread standing in for the core's: each ask() has it run its work once over the frame it owns
// (painted once, as the stand-in's painter keeps its frame). Stopped and joined on destruction.
class CoreThread {
public:
    explicit CoreThread(std::function<void(const std::vector<uint8_t>& frame)> work)
        : m_thread([this, work = std::move(work)] {
              const std::vector<uint8_t> frame(kFrameBytes, 0x5a);
              int done = 0;
              for (;;) {
                  std::unique_lock lock(m_mutex);
                  m_wake.wait(lock, [&] { return m_stop || m_asked > done; });
                  if (m_stop)
                      return;
                  lock.unlock();
                  work(frame);
                  ++done;
              }
          })
    {
    }
    ~CoreThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void ask()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_asked;
        }
        m_wake.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_asked = 0;      // guarded by m_mutex
    bool m_stop = false;  // guarded by m_mutex
    std::thread m_thread; // last: started once the rest is in place
};

// The fair reference for a texture frame: the copy is made by another thread, as the core's thread
// makes it, into a buffer the reader then takes after a queued call, as the painter takes its latest
// image (reading the pixels is the painting's cost, in neither row).
void BM_Baseline_OtherThreadCopyPlusQueuedCall(benchmark::State& state)
{
    std::vector<uint8_t> target(kFrameBytes);
    std::atomic<int> copied = 0;
    QObject* context = &bench().context;
    CoreThread core([&](const std::vector<uint8_t>& frame) {
        std::memcpy(target.data(), frame.data(), kFrameBytes);
        QMetaObject::invokeMethod(
            context, [&copied] { ++copied; }, Qt::QueuedConnection);
    });
    for (auto _ : state) {
        const int before = copied;
        core.ask();
        spinUntil([&] { return copied > before; });
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_Baseline_OtherThreadCopyPlusQueuedCall)->UseRealTime();

// A 1080p frame written by the core's thread into a texture, to the painter reading its latest image
// after the repaint notice.
void BM_TextureFrame1080p(benchmark::State& state)
{
    PixelbufferTextureRenderer renderer;
    const int64_t id = renderer.createTexture(1);
    const auto* record = reinterpret_cast<const TextureRgbaRecord*>(*renderer.texturePtr(1));
    int notices = 0;
    renderer.addRepaintListener([&](int64_t) { ++notices; });
    CoreThread core([record](const std::vector<uint8_t>& frame) {
        record->onRgba(record->context, frame.data(), kFrameWidth, kFrameHeight, kFrameWidth * 4);
    });
    for (auto _ : state) {
        const int before = notices;
        core.ask();
        spinUntil([&] { return notices > before; });
        const QImage image = renderer.latestImage(id);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
BENCHMARK(BM_TextureFrame1080p)->UseRealTime();

// Both displays of the stand-in's peer drawn into their textures at its highest rate; frames per
// second reaching each display's texture.
void BM_TwoDisplaysTextures1080p(benchmark::State& state)
{
    auto ffi = bench().session(kTexturePeer);
    PixelbufferTextureRenderer& renderer = bench().renderer;
    ffi->ffiModel().pi->currentDisplay = -1;
    awaitTask(bench().platform->ffiBind().sessionSwitchDisplay(true, ffi->sessionId(), QList<qint32>{0, 1}));
    ffi->textureModel().updateCurrentDisplay(-1);
    auto textureOf = [&](int display) {
        const auto& controls = ffi->textureModel().controls();
        const auto it = controls.find(display);
        return it == controls.end() ? int64_t(-1) : it->second->rgbaTextureId;
    };
    spinUntil([&] { return textureOf(0) > 0 && textureOf(1) > 0; });
    auto frames = [&] { return renderer.frameCount(textureOf(0)) + renderer.frameCount(textureOf(1)); };
    spinUntil([&] { return renderer.frameCount(textureOf(0)) > 2 && renderer.frameCount(textureOf(1)) > 2; });
    const uint64_t start = frames();
    for (auto _ : state) {
        const uint64_t before = frames();
        spinUntil([&] { return frames() >= before + 2; });
        const QImage left = renderer.latestImage(textureOf(0));
        const QImage right = renderer.latestImage(textureOf(1));
        benchmark::DoNotOptimize(left.constBits());
        benchmark::DoNotOptimize(right.constBits());
    }
    state.counters["frames_per_display"] =
        benchmark::Counter(double(frames() - start) / 2.0, benchmark::Counter::kIsRate);
    auto dispose = ffi->textureModel().onRemotePageDispose(true);
    awaitTask(std::move(dispose));
    awaitTask(ffi->close());
}
BENCHMARK(BM_TwoDisplaysTextures1080p)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench();
    const RatioReporter& results = run_benchmarks(argc, argv);
    results.print_ratio("BM_TextureFrame1080p/real_time",
                        {"BM_Baseline_OtherThreadCopyPlusQueuedCall/real_time"}, 1.3);
    results.print_ratio("BM_TextureFrame1080p/real_time", {"BM_Baseline_FrameMemcpyPlusQueuedCall/real_time"},
                        0);
    return 0;
}

// The remote page's painting of a 1920 x 1080 frame at scale 1 and 0.7 beside a bare QPainter::drawImage
// of the same image (same transform, filter and target size), and the frame-to-screen latency (the
// stand-in posts a frame -> the end of the paint showing it) beside a bare queued call, one frame copy
// and that drawImage. All in one run.
#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "desktop/widgets/image_paint.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/shared_state.h"
#include "native/platform_services.h"
#include "standin_bench_support.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr auto kPeer = "frames";

// One session on the stand-in with its first frame, shared by the run.
struct Bench : BenchCore {
    // config() is static because it runs before the base and the members exist. The observer has
    // to be added before nextFrame, which waits for the count that it raises.
    Bench() : BenchCore(TAVRIX_LIBRARY_PATH, config())
    {
        ffi = startBenchSession(environment(), registry, kPeer);
        ffi->imageModel().addObserver([this] { ++images; });
        nextFrame();
    }

    void nextFrame()
    {
        // The count is read before the frame is asked for, so a frame that arrives at once still
        // counts as new.
        const int before = images;
        standin_make_frame(ffi->sessionId().toString(QUuid::WithoutBraces).toUtf8().constData(), 0);
        spinUntil([&] { return images > before; });
    }

    static Json config()
    {
        Json config;
        config["remote_peers"][kPeer] = {
            {"fps", 0}, {"displays", Json::array({benchDisplay(0, kFrameWidth, kFrameHeight)})}};
        return config;
    }

    std::shared_ptr<FFI> ffi;
    Observable<bool> zoom{false}, over{false}, keyboard{true}, moved{false}, relative{false};
    int images = 0;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

// The product is cut to whole pixels; scale 0.7 gives 1344 x 756.
QSize viewSize(double scale)
{
    return QSize(int(kFrameWidth * scale), int(kFrameHeight * scale));
}

std::unique_ptr<ImagePaint> makePaint(double scale)
{
    Bench& b = bench();
    auto paint = std::make_unique<ImagePaint>(
        b.ffi, ImagePaint::Flags{b.zoom, b.over, b.keyboard, b.moved, b.relative},
        ImagePaint::ListenerBuilder{});
    // The scale is captured by value, since the function stays with the paint after makePaint has
    // returned.
    paint->setLayoutInputsSource([scale](const FFI&) {
        ImagePaintLayout::Inputs in;
        in.scale = scale;
        in.viewSize = QSizeF(viewSize(scale));
        return in;
    });
    paint->resize(viewSize(scale));
    paint->show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return paint;
}

void BM_ImagePaint(benchmark::State& state)
{
    // The argument is in tenths: 10 is scale 1 and 7 is scale 0.7.
    const double scale = double(state.range(0)) / 10;
    auto paint = makePaint(scale);
    QImage target(viewSize(scale), QImage::Format_RGBA8888);
    target.fill(Qt::black);
    // One untimed painting to compare with the reference. DrawChildren alone leaves out the window
    // background, so whatever the widget doesn't paint keeps the black fill that the reference
    // starts from too.
    paint->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage reference(viewSize(scale), QImage::Format_RGBA8888);
    reference.fill(Qt::black);
    {
        QPainter painter(&reference);
        painter.scale(scale, scale);
        // Smoothing is on only when the image is scaled: 0.7 is 0.3 away from 1, well over the
        // limit, and scale 1 is 0 away.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(scale - 1) > 0.001);
        painter.drawImage(QPointF(0, 0), *bench().ffi->imageModel().image());
    }
    if (qEnvironmentVariableIsSet("REMOTE_PAINT_BENCH_DUMP")) {
        target.scaled(480, 270).save("/tmp/r1_target.png");
        reference.scaled(480, 270).save("/tmp/r1_reference.png");
    }
    // The images must agree in every pixel. A skip set before the loop makes it run no passes, so
    // a painting that differs from the plain drawImage gets no time.
    if (target != reference)
        state.SkipWithError(QStringLiteral("nothing painted: mode %1, textures %2")
                                .arg(int(paint->layout().mode))
                                .arg(ImagePaint::useTextures(*bench().ffi))
                                .toStdString()
                                .c_str());
    for (auto _ : state) {
        paint->render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(QStringLiteral("scale %1").arg(scale).toStdString());
}
BENCHMARK(BM_ImagePaint)->Arg(10)->Arg(7)->UseRealTime();

void BM_Baseline_DrawImage(benchmark::State& state)
{
    const double scale = double(state.range(0)) / 10;
    const QImage& frame = *bench().ffi->imageModel().image();
    QImage target(viewSize(scale), QImage::Format_RGBA8888);
    for (auto _ : state) {
        // The painter is made and ended inside the pass, so its set-up counts; end() finishes the
        // drawing before the pixels are handed on.
        QPainter painter(&target);
        painter.scale(scale, scale);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(scale - 1) > 0.001);
        painter.drawImage(QPointF(0, 0), frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(QStringLiteral("scale %1").arg(scale).toStdString());
}
BENCHMARK(BM_Baseline_DrawImage)->Arg(10)->Arg(7)->UseRealTime();

// From the stand-in's frame to the end of the shown view's paint of it.
void BM_FrameToScreen(benchmark::State& state)
{
    Bench& b = bench();
    auto paint = makePaint(1);
    QWidget* view = paint->frameView();
    int paints = 0;
    struct Filter : QObject {
        int& count;
        explicit Filter(int& c) : count(c) {}
        // The filter sees an event before its receiver does, so the count goes up before the
        // painting is over. Returning false lets the event go on; true would stop the painting.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } filter(paints);
    // The paint ends inside the window's update request: counted once it has returned.
    paint->window()->installEventFilter(&filter);
    view->installEventFilter(&filter);
    const std::string sid = b.ffi->sessionId().toString(QUuid::WithoutBraces).toStdString();
    // Handles what showing the view left waiting, so that it doesn't fall into the first measured
    // frame.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (auto _ : state) {
        // Both counts are read before the frame is posted. The pass waits for the model's new
        // image first, then for an event that raises the paint count, and last runs the event loop
        // once more.
        const int images = b.images;
        const int before = paints;
        standin_make_frame(sid.c_str(), 0);
        spinUntil([&] { return b.images > images; });
        spinUntil([&] { return paints > before; });
        // The paint runs inside this turn's update request.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
BENCHMARK(BM_FrameToScreen)->UseRealTime();

void BM_Baseline_QueuedCallFrameCopyDrawImage(benchmark::State& state)
{
    QObject* context = &bench().context;
    const QImage& frame = *bench().ffi->imageModel().image();
    // As many bytes as the frame has. The memcpy below fits only while copy has that size as well:
    // 1920 x 1080 pixels of four bytes, 8,294,400 bytes.
    std::vector<uint8_t> source(size_t(frame.sizeInBytes()), 0x5a);
    QImage copy(kFrameWidth, kFrameHeight, QImage::Format_RGBA8888);
    QImage target(viewSize(1), QImage::Format_RGBA8888);
    for (auto _ : state) {
        bool done = false;
        // A queued call goes through the event loop even on the same thread, which is the cost
        // wanted here. It writes to done by reference, and the wait below keeps done alive until
        // then.
        QMetaObject::invokeMethod(
            context, [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; });
        std::memcpy(copy.bits(), source.data(), source.size());
        QPainter painter(&target);
        painter.drawImage(QPointF(0, 0), copy);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Baseline_QueuedCallFrameCopyDrawImage)->UseRealTime();

} // namespace

// Run inside the QApplication of remote_paint_bench_main.cpp (kept apart: its platform header and
// the models' display record share a name).
int runRemotePaintBench(int argc, char** argv)
{
    qSetMessagePattern(QString());
    // Debug messages are turned off so that writing them doesn't add to the times.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Built here so that starting the session and waiting for its first frame fall outside the
    // benchmarks.
    bench();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

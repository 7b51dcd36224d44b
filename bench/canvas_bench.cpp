// A session canvas against the stand-in core and a second window instance: the view-style update
// after a view-size change beside a bare asynchronous core round trip, and an edge-scroll band move
// with its pointer bump beside a bare facility call between two windows answered at once.
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/scroll_controller.h"
#include "models/session_window.h"
#include "models/shared_state.h"
#include "native/platform_services.h"
#include "platform/multi_window_facility.h"
#include "platform/window_call_value.h"
#include "utils/deferred_runner.h"
#include "utils/platform_instance_core.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_geometry.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <memory>

std::unique_ptr<QCoreApplication> makeWidgetApplication(int& argc, char** argv);

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kPeer = "canvas";
constexpr double kTabBar = 28;

// Stands in for a real window. A pixel ratio of 1 and no padding keep logical and device sizes
// equal, and the public size lets a benchmark resize it by plain assignment.
class BenchWindow final : public SessionWindow {
public:
    QSizeF logicalSize() const override { return size; }
    double devicePixelRatio() const override { return 1; }
    double topSystemPadding() const override { return 0; }
    QSizeF size{1000, 800 + kTabBar};
};

// Keeps the scroll position as a bare number, so a jump costs next to nothing. jumpTo() does not
// clamp; the start at 300 of 1000 leaves room to scroll in both directions.
class BenchScrollView final : public ScrollController::Client {
public:
    double pixels() const override { return position; }
    double maxScrollExtent() const override { return 1000; }
    double viewportExtent() const override { return 1000; }
    void jumpTo(double pixels) override { position = pixels; }
    double position = 300;
};

// A remote window (id 1) with one session on the stand-in, and a main window (id 0) that answers
// "bump_mouse" at once.
struct Bench {
    // The steps build on one another: the main window's handler, then the second window whose id
    // everything else is given, then the core, and last the session with its canvas.
    Bench()
    {
        Json config;
        config["remote_peers"][kPeer] = {
            {"fps", 0}, {"displays", Json::array({{{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}})}};
        useStandinCore(home, TAVRIX_LIBRARY_PATH, config);

        facility.frame(MultiWindowFacility::kMainWindowId);
        // The handler returns without suspending, so a call to it measures only the way there and
        // back between the windows.
        facility.setMethodHandler(MultiWindowFacility::kMainWindowId,
                                  [](QString, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                                      co_return WindowCallValue{true};
                                  });
        // This id goes to the core, state, geometry, manager and session environment alike. They
        // must all agree on it, since calls between windows name their sender by it.
        windowId = facility.createWindow(QStringLiteral("{}"));
        core = std::make_unique<PlatformInstanceCore>(
            PlatformFFI::Instance{&context, windowId, false, QString()}, services);
        // Waited for because the objects below are handed this core's calls and the session is
        // started on it.
        awaitTask(core->init(QStringLiteral("remote")));
        state = std::make_unique<StateGlobal>(&core->calls());
        state->windowId = windowId;
        geometry = std::make_unique<WindowGeometry>(WindowGeometry::Collaborators{
            facility, *state, core->calls(), clock, nullptr, windowId, {}, &context});
        manager = std::make_unique<TavrixMultiWindowManager>(
            TavrixMultiWindowManager::Collaborators{facility,
                                                    core->calls(),
                                                    *geometry,
                                                    *state,
                                                    nullptr,
                                                    windowId,
                                                    WindowType::RemoteDesktop,
                                                    {},
                                                    {},
                                                    &context});

        // The environment carries raw pointers into this struct, so those members have to outlive
        // the session.
        SessionEnvironment env;
        env.platformFfi = core->platformFFI();
        env.registry = &registry;
        env.facility = &facility;
        env.windowId = windowId;
        env.stateGlobal = state.get();
        env.lifetimeOwner = &context;
        env.clock = &clock;
        env.windowManager = manager.get();
        env.geometry = geometry.get();
        env.window = &window;
        session = startBenchSession(env, registry, kPeer);
        TavrixImpl& bindings = core->platformFFI()->ffiBind();
        // Stored in the core before the canvas is used: the view-style benchmark checks for
        // "adaptive" at its end.
        awaitTask(bindings.sessionSetViewStyle(session->sessionId(), QStringLiteral("adaptive")));
        // Set by hand to the size of the one display in the configuration above, 1920 by 1080; the
        // two should change together.
        session->ffiModel().rect = QRectF(0, 0, 1920, 1080);

        CanvasModel& canvas = session->canvasModel();
        // Only the horizontal view is attached, so an edge scroll shows as a change of its
        // position alone.
        canvas.horizontal().attach(horizontal);
        canvas.initializeEdgeScrollFallback();
        canvas.updateSize();
    }

    QTemporaryDir home;
    QObject context;
    BenchPlatform services;
    MultiWindowFacility facility;
    int windowId = 0;
    std::unique_ptr<PlatformInstanceCore> core;
    QtDeferredRunner clock;
    std::unique_ptr<StateGlobal> state;
    std::unique_ptr<WindowGeometry> geometry;
    std::unique_ptr<TavrixMultiWindowManager> manager;
    ObjectRegistry registry;
    BenchWindow window;
    BenchScrollView horizontal;
    std::shared_ptr<FFI> session;
};

Bench& bench()
{
    static Bench* instance = new Bench; // ends with the process; its windows need the event loop
    return *instance;
}

// Reads the view style through the bindings with no canvas involved, which gives the price of one
// asynchronous call and its answer.
void BM_Baseline_BareAsyncCoreRoundTrip(benchmark::State& state)
{
    TavrixImpl& core = bench().core->platformFFI()->ffiBind();
    const QUuid sessionId = bench().session->sessionId();
    for (auto _ : state)
        awaitTask(core.sessionGetViewStyle(sessionId));
}
BENCHMARK(BM_Baseline_BareAsyncCoreRoundTrip)->UseRealTime();

// Measures the whole update, from the changed window size until the canvas has finished its
// asynchronous work.
void BM_UpdateViewStyleAfterViewSizeChange(benchmark::State& state)
{
    Bench& b = bench();
    CanvasModel& canvas = b.session->canvasModel();
    bool wide = false;
    for (auto _ : state) {
        // The width goes 1200, 1000, 1200 and so on, starting from the initial 1000. Every round
        // therefore brings a real change, and the update cannot gain from finding the same size
        // again.
        wide = !wide;
        b.window.size = QSizeF(wide ? 1200 : 1000, 800 + kTabBar);
        awaitTask(canvas.updateViewStyle());
    }
    // Without this check, an update that gave up early would be reported as a good time.
    if (canvas.lastViewStyle().style != QLatin1String("adaptive"))
        state.SkipWithError("the view style was not applied");
}
BENCHMARK(BM_UpdateViewStyleAfterViewSizeChange)->UseRealTime();

// Sends the same "bump_mouse" method that the main window's handler answers. The map is filled
// once outside the loop, but wrapping it in a call value is part of each timed round.
void BM_Baseline_FacilityCallBetweenWindows(benchmark::State& state)
{
    Bench& b = bench();
    QVariantMap arguments;
    arguments.insert(QStringLiteral("dx"), 61);
    arguments.insert(QStringLiteral("dy"), 0);
    for (auto _ : state)
        awaitTask(b.facility.invokeMethod(MultiWindowFacility::kMainWindowId, QStringLiteral("bump_mouse"),
                                          WindowCallValue(arguments), b.windowId));
}
BENCHMARK(BM_Baseline_FacilityCallBetweenWindows)->UseRealTime();

void BM_EdgeScrollBandMoveWithBump(benchmark::State& state)
{
    Bench& b = bench();
    CanvasModel& canvas = b.session->canvasModel();
    // Rearmed and then moved to the middle of the view, far from both side edges, so the timed
    // moves to x = 40 start from a pointer outside the band.
    canvas.rearmEdgeScroll();
    awaitTask(canvas.edgeScrollMouse(500, 400));
    for (auto _ : state) {
        // Put back on every round. Left alone, the position would go 300, 240, 180 and on towards
        // the start, and the check below would no longer fit.
        b.horizontal.position = 300;
        awaitTask(canvas.edgeScrollMouse(40, 400));
    }
    // One band move must scroll by 60, from 300 to 240, and bumping must still be in use;
    // otherwise the loop timed something other than a scroll with its bump.
    if (b.horizontal.position != 240 || !canvas.useBumpMouse())
        state.SkipWithError("the band move did not scroll by its bump");
}
BENCHMARK(BM_EdgeScrollBandMoveWithBump)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Must come before bench(), because the windows made there need the application and its event
    // loop.
    const auto app = makeWidgetApplication(argc, argv);
    // Quiet: the handlers of later work log a line per call.
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Called here so that the start of the core, windows and session does not fall into the first
    // benchmark's time.
    bench();
    const RatioReporter& r = run_benchmarks(argc, argv);
    // Each canvas operation is set against the one bare call it depends on: the update against a
    // core round trip, the band move against a call between windows.
    r.print_ratio("BM_UpdateViewStyleAfterViewSizeChange/real_time",
                  {"BM_Baseline_BareAsyncCoreRoundTrip/real_time"}, 1.5);
    r.print_ratio("BM_EdgeScrollBandMoveWithBump/real_time",
                  {"BM_Baseline_FacilityCallBetweenWindows/real_time"}, 1.5);
    return 0;
}

// The session toolbar: an icon submenu of 17 command entries opened, painted and closed beside a
// QMenu of 17 actions doing the same, and a docking synchronisation over the stand-in core (three
// reads) beside three bare asynchronous round trips in turn. Prints both ratios.
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/toolbar_state.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "utils/deferred_runner.h"
#include "utils/platform_instance_core.h"
#include "widgets/popup_menu_window.h"
#include "widgets/toolbar/remote_toolbar_memory.h"
#include "widgets/toolbar/toolbar_core_calls.h"
#include "widgets/toolbar/toolbar_icon_buttons.h"
#include "widgets/toolbar/toolbar_menu_entries.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// main keeps the returned pointer until it ends, so the application object exists while bench()
// builds its widgets and while the rows run.
std::unique_ptr<QCoreApplication> makeWidgetApplication(int& argc, char** argv);

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kPeer = "toolbar";
// Used for both the submenu's entries and the QMenu's actions, so the two menus paint the same
// number of rows.
constexpr int kEntries = 17;

// One remote session on the stand-in, multi-edge docking allowed, and a toolbar over an 800 x 600 page.
struct Bench {
    // The order is fixed by what each part takes: the core is initialised before its platform
    // interface goes to the session, and the session, the calls and the state exist before the
    // toolbar that receives them.
    Bench()
    {
        Json config;
        config["remote_peers"][kPeer] = {
            {"fps", 0}, {"displays", Json::array({{{"x", 0}, {"y", 0}, {"width", 64}, {"height", 32}}})}};
        config["local_options"]["allow-multi-edge-toolbar-dock"] = "Y";
        useStandinCore(home, TAVRIX_LIBRARY_PATH, config);
        core = std::make_unique<PlatformInstanceCore>(PlatformFFI::Instance{&context, 1, false, QString()},
                                                      services);
        awaitTask(core->init(QStringLiteral("remote")));
        // The environment holds plain pointers to members of this Bench, which stay valid because
        // the single instance is neither moved nor destroyed.
        SessionEnvironment env;
        env.platformFfi = core->platformFFI();
        env.registry = &registry;
        env.lifetimeOwner = &context;
        env.clock = &clock;
        session = startBenchSession(env, registry, kPeer);
        calls = makeTavrixToolbarCoreCalls(core->platformFFI()->ffiBind());
        state = std::make_unique<ToolbarState>(calls);
        page.resize(800, 600);
        RemoteToolbarServices toolbarServices;
        toolbarServices.core = calls;
        toolbarServices.memory = &memory;
        toolbarServices.clock = &clock;
        toolbar = new RemoteToolbar(QString::fromLatin1(kPeer), session, *state, {}, {}, {},
                                    std::move(toolbarServices), &page);
        toolbar->resize(page.size());
        page.show();
        // The toolbar and its state load asynchronously, so the event loop runs until both report
        // ready. Without the wait, the first measured rows would share their time with this
        // loading.
        spinUntil([this] { return toolbar->dockingReady() && state->loaded().value(); });

        toolbar::IconSubmenuButtonArgs args;
        args.ffi = session;
        args.tooltip = QStringLiteral("Display");
        args.svg = QStringLiteral("assets/pinned.svg");
        // A callback rather than a list: each call builds 17 new entries with empty actions,
        // whereas the QMenu below keeps the 17 actions it is given once.
        args.menuChildrenGetter = [this](toolbar::IconSubmenuButton&) {
            QList<PopupMenuEntry> entries;
            for (int i = 0; i < kEntries; ++i)
                entries.append(toolbar::MenuButton{
                    [] {}, {}, toolbar::textView(QStringLiteral("Entry %1").arg(i)), session}
                                   .build());
            return entries;
        };
        button = new toolbar::IconSubmenuButton(std::move(args), &page);
        button->move(10, 100);
        button->show();
        // The same labels as the submenu, "Entry 0" to "Entry 16", so both sides lay out the same
        // text.
        for (int i = 0; i < kEntries; ++i)
            qmenu.addAction(QStringLiteral("Entry %1").arg(i));
    }

    QTemporaryDir home;
    QObject context;
    BenchPlatform services;
    std::unique_ptr<PlatformInstanceCore> core;
    QtDeferredRunner clock;
    ObjectRegistry registry;
    RemoteToolbarMemory memory;
    std::shared_ptr<FFI> session;
    std::shared_ptr<ToolbarCoreCalls> calls;
    std::unique_ptr<ToolbarState> state;
    QWidget page;
    RemoteToolbar* toolbar = nullptr;             // owned by the page
    toolbar::IconSubmenuButton* button = nullptr; // owned by the page
    QMenu qmenu;
};

// The first call builds everything and later calls return the same object. main makes that first
// call before the benchmarks start, so no row pays for the setup.
Bench& bench()
{
    static Bench* instance = new Bench; // ends with the process; its windows need the event loop
    return *instance;
}

// Each opening ends as the event loop would end it, with what it posted delivered: left queued,
// the events pile up and every later look through the queue grows slower.
void BM_Baseline_QMenuOpenPaintClose(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        // popup() returns at once, where exec() would block in an event loop of its own. The point
        // is the button's lower left corner.
        b.qmenu.popup(b.button->mapToGlobal(QPoint(0, b.button->height())));
        // grab() renders the menu into a pixmap, so the painting happens here and not whenever a
        // paint event arrives.
        benchmark::DoNotOptimize(b.qmenu.grab());
        b.qmenu.close();
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_Baseline_QMenuOpenPaintClose)->UseRealTime();

void BM_IconSubmenuOpenPaintClose(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        b.button->openMenu();
        // Fetched anew after each opening and not used past close(), since delivering the posted
        // events may end the window's life.
        PopupMenuWindow* menu = b.button->openedMenu();
        benchmark::DoNotOptimize(menu->grab());
        menu->close();
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_IconSubmenuOpenPaintClose)->UseRealTime();

void BM_Baseline_ThreeAsyncRoundTrips(benchmark::State& state)
{
    Bench& b = bench();
    TavrixImpl& core = b.core->platformFFI()->ffiBind();
    const QUuid sessionId = b.session->sessionId();
    // The lambda is a coroutine, and its captures live in the lambda object, not in the
    // coroutine's frame. It therefore needs a name and must outlive every task it starts;
    // awaitTask finishes each one within the loop. The reads are awaited one after another, so
    // their waiting times add up instead of overlapping.
    const auto three = [&]() -> QCoro::Task<> {
        co_await core.sessionGetOption(sessionId, QStringLiteral("remote-menubar-frac"));
        co_await core.sessionGetOption(sessionId, QStringLiteral("remote-menubar-drag-x"));
        co_await core.sessionGetOption(sessionId, QStringLiteral("remote-menubar-edge"));
    };
    for (auto _ : state)
        awaitTask(three());
}
// Wall-clock time, because waiting for an answer may use hardly any CPU time on this thread.
BENCHMARK(BM_Baseline_ThreeAsyncRoundTrips)->UseRealTime();

void BM_DockingSyncThreeReads(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        awaitTask(b.toolbar->syncDockingOptions(true));
    // Checked once after the loop, so the check adds nothing to the measured time.
    if (!b.toolbar->dockingReady())
        state.SkipWithError("the docking was not applied");
}
BENCHMARK(BM_DockingSyncThreeReads)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this has to
    // be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto app = makeWidgetApplication(argc, argv);
    qSetMessagePattern(QString());
    // Debug messages are turned off for all categories, so that writing them does not count in the
    // rows.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench();
    const RatioReporter& r = run_benchmarks(argc, argv);
    // The names must match the reported ones exactly: UseRealTime() adds the "/real_time" ending.
    r.print_ratio("BM_IconSubmenuOpenPaintClose/real_time", {"BM_Baseline_QMenuOpenPaintClose/real_time"},
                  1.5);
    r.print_ratio("BM_DockingSyncThreeReads/real_time", {"BM_Baseline_ThreeAsyncRoundTrips/real_time"}, 1.3);
    return 0;
}

// The connection manager over the stand-in core: a change of the server model with 20 cards until
// the window is repainted, beside the same with one card; and a check tick with 20 clients (its nine
// core calls, the password half included) beside the same nine calls made bare, in turn. Prints both
// ratios.
#include "cm_client_record.h"
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "common/window_pages.h"
#include "generated_bridge/tavrix_impl.h"
#include "instance/server_window.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "instance/window_process.h"
#include "models/ffi.h"
#include "models/server_model.h"
#include "platform/window_frame.h"
#include "utils/platform_instance_core.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

std::unique_ptr<QCoreApplication> makeWidgetApplication(int& argc, char** argv);

namespace {

using Json = nlohmann::ordered_json;

constexpr int kCards = 20;

// The connection-manager window with 20 accepted clients; its script removes all but the first.
struct Bench {
    Bench()
    {
        Json cm;
        for (int id = 1; id <= kCards; ++id) {
            cm["clients"].push_back(cmClientRecord(id, {{"authorized", true}}));
            if (id > 1)
                cm["script"].push_back({{"after_ms", 3600000}, {"remove", {{"id", id}, {"close", true}}}});
        }
        useStandinCore(home, TAVRIX_LIBRARY_PATH, Json{{"cm", cm}});
        installTabFramework(pages);
        installServerPage(pages);
        process = std::make_unique<WindowProcess>(
            pages,
            [this](QObject* context, const LaunchPlan& plan) -> std::unique_ptr<InstanceCore> {
                return std::make_unique<PlatformInstanceCore>(
                    PlatformFFI::Instance{context, plan.windowId, plan.desktopType == DesktopType::cm,
                                          QString()},
                    services);
            },
            nullptr);
        window = process->startInstance({QStringLiteral("--cm")});
        spinUntil([this] { return window->cmWindowReady() && model().clients().size() == kCards; });
    }

    ServerModel& model() { return window->objects().find<FFI>().serverModel(); }
    TavrixImpl& core() { return window->core().platformFFI()->ffiBind(); }

    QTemporaryDir home;
    BenchPlatform services;
    WindowPages pages;
    std::unique_ptr<WindowProcess> process;
    WindowInstance* window = nullptr;
};

Bench& bench()
{
    static Bench* instance = new Bench; // ends with the process; its windows need the event loop
    return *instance;
}

void notifyAndRepaint(benchmark::State& state, size_t cards)
{
    Bench& b = bench();
    while (b.model().clients().size() > cards && standin_cm_step() == 1)
        spinUntil([] { return true; });
    spinUntil([&] { return b.model().clients().size() == cards; });
    for (auto _ : state) {
        emit b.model().changed();
        b.window->frame()->repaint();
    }
}

void BM_NotificationTwentyCards(benchmark::State& state)
{
    notifyAndRepaint(state, kCards);
}
BENCHMARK(BM_NotificationTwentyCards)->UseRealTime();

void BM_Baseline_NotificationOneCard(benchmark::State& state)
{
    // Runs after the twenty cards: the script leaves one.
    notifyAndRepaint(state, 1);
}

// A tick's calls as the stand-in logged them: the last is the password half's "stop-service".
bool tickDone()
{
    char* text = standin_call_log();
    const Json log = Json::parse(text, nullptr, false);
    standin_free_text(text);
    return log.is_array() && !log.empty() && log.back().value("op", "") == "main_get_option" &&
           log.back()["args"].value("key", "") == "stop-service";
}

// Reads the call log only every tenth turn of the event loop, so the polling costs little.
void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_CheckTickTwentyClients(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        standin_clear_call_log();
        awaitTask(b.model().check());
        waitUntil(tickDone);
    }
    if (b.model().clients().size() != size_t(kCards))
        state.SkipWithError("the clients were not all listed");
}
BENCHMARK(BM_CheckTickTwentyClients)->UseRealTime();
BENCHMARK(BM_Baseline_NotificationOneCard)->UseRealTime();

// The tick's own nine calls, bare: the stand-in's answers cost what they cost in both.
void BM_Baseline_NineAsyncRoundTrips(benchmark::State& state)
{
    TavrixImpl& core = bench().core();
    const auto nine = [&]() -> QCoro::Task<> {
        co_await core.mainGetConnectStatus();
        co_await core.cmGetConfig(QStringLiteral("pellora_background_terminal"));
        co_await core.cmCheckClientsLength(kCards);
        co_await core.mainGetTemporaryPassword();
        for (const char* key : {"verification-method", "temporary-password-length", "approve-mode",
                                "allow-numeric-one-time-password", "stop-service"})
            co_await core.mainGetOption(QString::fromLatin1(key));
    };
    for (auto _ : state) {
        standin_clear_call_log();
        awaitTask(nine());
        waitUntil(tickDone);
    }
}
BENCHMARK(BM_Baseline_NineAsyncRoundTrips)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto app = makeWidgetApplication(argc, argv);
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench();
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_NotificationTwentyCards/real_time", {"BM_Baseline_NotificationOneCard/real_time"}, 2.0);
    r.print_ratio("BM_CheckTickTwentyClients/real_time", {"BM_Baseline_NineAsyncRoundTrips/real_time"}, 1.5);
    return 0;
}

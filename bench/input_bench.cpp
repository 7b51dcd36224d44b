// A key through Qt's delivery to a focus scope, the input model and the bindings until the stand-in
// core's export is entered, beside a direct call of that export's binding with the same arguments
// and a bare queued-call round trip, in the same run. Goal: the key path less the direct call takes
// at most one bare queued call.
#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/input_model.h"
#include "native/platform_services.h"
#include "standin_bench_support.h"
#include "utils/detached_task.h"

#include "standin_control.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBatch = 100;
// The machine is shared: medians of several runs, each benchmark beside the others.
constexpr int kRepetitions = 7; // calls between two resets of the call log and drains of the replies

class FocusScope final : public QWidget {
public:
    explicit FocusScope(InputSink& sink) : m_sink(sink) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent* event) override { event->setAccepted(m_sink.handleKeyEvent(*event)); }
    void keyReleaseEvent(QKeyEvent* event) override { event->setAccepted(m_sink.handleKeyEvent(*event)); }

private:
    InputSink& m_sink;
};

struct Bench : BenchCore {
    Bench() : BenchCore(TAVRIX_LIBRARY_PATH, nullptr)
    {
        state.inputSource = QString::fromLatin1(InputModel::kInputSourceToolkit);

        SessionEnvironment env = environment();
        env.stateGlobal = &state;
        session = FFI::create(env);
        scope = std::make_unique<FocusScope>(session->inputModel());
        scope->resize(200, 100);
        scope->show();
        scope->activateWindow();
        scope->setFocus();
        spinUntil([&] { return scope->hasFocus(); });
    }

    // Lets the replies so far arrive and forgets their calls.
    static void settle()
    {
        standin_drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        standin_clear_call_log();
    }

    // The same between two batches, outside the timing.
    static void settleBatch(benchmark::State& state)
    {
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }

    StateGlobal state;
    std::unique_ptr<PlatformFFI> platform;
    std::shared_ptr<FFI> session;
    std::unique_ptr<FocusScope> scope;
};

// Made at first use and ended in main, while the application that its widgets need still exists.
std::unique_ptr<Bench>& benchHolder()
{
    static std::unique_ptr<Bench> holder;
    return holder;
}

Bench& bench()
{
    if (!benchHolder())
        benchHolder() = std::make_unique<Bench>();
    return *benchHolder();
}

void BM_Baseline_QueuedCall(benchmark::State& state)
{
    QObject* context = &bench().context;
    for (auto _ : state) {
        bool done = false;
        QMetaObject::invokeMethod(
            context, [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil([&] { return done; });
    }
}
BENCHMARK(BM_Baseline_QueuedCall)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_Baseline_DirectExportCall(benchmark::State& state)
{
    TavrixImpl& core = bench().platform->ffiBind();
    const QUuid sessionId = bench().session->sessionId();
    const QString character = QStringLiteral("a");
    int count = 0;
    for (auto _ : state) {
        runDetached(core.sessionHandleFlutterKeyEvent(sessionId, character, 4, 0, (count & 1) == 0),
                    QStringLiteral("bench"));
        if (++count % kBatch == 0)
            Bench::settleBatch(state);
    }
    Bench::settle();
}
BENCHMARK(BM_Baseline_DirectExportCall)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// A press or a release of "a", alternately, through the window's event delivery to its focus widget.
void BM_KeyThroughFocusScopeToExport(benchmark::State& state)
{
    QWindow* window = bench().scope->windowHandle();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, KEY_A + 8, XKB_KEY_a, 0,
                    QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, KEY_A + 8, XKB_KEY_a, 0,
                      QStringLiteral("a"));
    int count = 0;
    for (auto _ : state) {
        QCoreApplication::sendEvent(window, (count & 1) == 0 ? &press : &release);
        if (++count % kBatch == 0)
            Bench::settleBatch(state);
    }
    Bench::settle();
}
BENCHMARK(BM_KeyThroughFocusScopeToExport)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// Keeps the median real time per iteration of each benchmark, in nanoseconds.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double median(const std::string& name) const
    {
        const auto found = medians.find(name);
        return found == medians.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    benchHolder().reset();
    const double key = reporter.median("BM_KeyThroughFocusScopeToExport");
    const double direct = reporter.median("BM_Baseline_DirectExportCall");
    const double queued = reporter.median("BM_Baseline_QueuedCall");
    if (key == 0 || direct == 0 || queued == 0) {
        std::printf("(key path - direct call) / queued call: not measured\n");
        return 0;
    }
    const double ratio = (key - direct) / queued;
    std::printf("medians: (BM_KeyThroughFocusScopeToExport - BM_Baseline_DirectExportCall) / "
                "BM_Baseline_QueuedCall = "
                "%.2f (goal <= 1.00)%s\n",
                ratio, ratio <= 1.0 ? "" : "  MISSED");
    return 0;
}

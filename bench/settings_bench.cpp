// Saving a settings draft of 30 local options against the stand-in core (writes shown at once), beside
// the same 30 writes and 30 reads as bare core calls in the same order. Prints the ratio.
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/settings_draft.h"
#include "models/settings_draft_native.h"
#include "utils/deferred_runner.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <memory>

namespace {

constexpr int kEntries = 30;

QString key(int i)
{
    return QStringLiteral("bench-option-%1").arg(i);
}

// The draft and the bare calls work on the same platform and the same 30 keys. `clock` is declared
// before `draft`, which takes it in its initializer; `options` is made last, as it refers to both
// the draft and the core calls.
struct Bench {
    Bench()
    {
        useStandinCore(home, TAVRIX_LIBRARY_PATH);
        PlatformFFI::Instance instance;
        instance.context = &context;
        platform = std::make_unique<PlatformFFI>(instance, services);
        awaitTask(platform->init(QStringLiteral("main")));
        core = std::make_unique<TavrixSettingsCoreCalls>(*platform);
        options = std::make_unique<SettingsOptions>(draft, *core);
    }

    QTemporaryDir home;
    BenchPlatform services;
    QObject context;
    std::unique_ptr<PlatformFFI> platform;
    std::unique_ptr<TavrixSettingsCoreCalls> core;
    QtDeferredRunner clock;
    SettingsDraft draft{clock};
    std::unique_ptr<SettingsOptions> options;
    // Kept here and not in a benchmark, because the library may call a benchmark function several
    // times. `++round % 2` gives "1", "0", "1" and so on across those calls and both benchmarks,
    // so no round starts with the value the last one wrote.
    int round = 0; // each round writes the other value
};

Bench& bench()
{
    static Bench b;
    return b;
}

void BM_SaveDraftOf30(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        // Staging the 30 options is left out of the timing; only save() is measured.
        state.PauseTiming();
        const QString value = QString::number(++b.round % 2);
        for (int i = 0; i < kEntries; ++i)
            awaitTask(b.options->setLocal(key(i), value));
        if (b.draft.count() != kEntries)
            state.SkipWithError("the draft did not stage every option");
        state.ResumeTiming();
        awaitTask(b.draft.save());
    }
    if (b.draft.dirty())
        state.SkipWithError("the save left entries");
}
BENCHMARK(BM_SaveDraftOf30)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reads each key straight after its write and counts the matches, so a full run returns 30. The
// value is taken by copy because the coroutine may suspend between writes.
QCoro::Task<int> bareWritesAndReads(TavrixImpl& core, QString value)
{
    int shown = 0;
    for (int i = 0; i < kEntries; ++i) {
        co_await core.mainSetLocalOption(key(i), value);
        shown += core.mainGetLocalOption(key(i)) == value;
    }
    co_return shown;
}

void BM_Baseline_30WritesAnd30Reads(benchmark::State& state)
{
    Bench& b = bench();
    int shown = 0;
    for (auto _ : state) {
        bool done = false;
        // awaitTask() drops a task's result, so this wrapper stores the count itself before
        // raising the flag. The count is overwritten in each iteration, and the check after the
        // loop sees the last one.
        auto run = [](TavrixImpl& core, QString value, int& out, bool& flag) -> QCoro::Task<> {
            out = co_await bareWritesAndReads(core, value);
            flag = true;
        };
        auto running = run(b.platform->ffiBind(), QString::number(++b.round % 2), shown, done);
        spinUntil([&] { return done; });
    }
    if (shown != kEntries)
        state.SkipWithError("a bare write did not show");
}
BENCHMARK(BM_Baseline_30WritesAnd30Reads)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Builds the fixture now, so that the core's start is not timed within the first benchmark.
    bench();
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_SaveDraftOf30/real_time", {"BM_Baseline_30WritesAnd30Reads/real_time"}, 1.5);
    return 0;
}

// Listings against the JSON and sorting work they cannot avoid: a 100,000-entry listing text to a
// formatted, name-sorted listing against parsing it plus sorting its lower-cased names, and a re-sort
// under every key and direction against sorting pre-lowered keys; a 10,000-entry remote listing from
// the stand-in's event to the completed read against posting and parsing that event alone.
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/file_directory.h"
#include "models/file_fetcher.h"
#include "models/file_model.h"

#include "standin_control.h"

#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <random>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kEntries = 100000;

// The text is built on the first call and then reused, so every listing benchmark reads identical
// input and pays for no generation inside its timed loop. The returned reference stays valid until
// the program ends.
const std::string& listingText()
{
    static const std::string text = [] {
        // A fixed seed makes the names, times and sizes repeat from run to run, so timings of
        // different runs compare the same sorting work.
        std::mt19937 random(7);
        Json entries = Json::array();
        for (int i = 0; i < kEntries; ++i) {
            // One entry in ten gets type 0 and no extension, the rest type 4. For example i = 10
            // gives "File_" plus a number, i = 1 gives "File_" plus a number plus ".TXT", and i =
            // 3 gives "report-" with ".TXT". The mixed case makes lower-casing matter to the
            // order, and names may repeat because their numbers stay below 1,000,000.
            const int kind = i % 10 == 0 ? 0 : 4;
            entries.push_back(
                Json{{"entry_type", kind},
                     {"modified_time", 1600000000 + int(random() % 100000000)},
                     {"name", (i % 3 ? "File_" : "report-") + std::to_string(random() % 1000000) +
                                  (kind == 4 ? (i % 2 ? ".TXT" : ".bin") : "")},
                     {"size", int64_t(random() % 10000000)}});
        }
        return Json{{"id", 0}, {"path", "/home/demo/big"}, {"entries", entries}}.dump();
    }();
    return text;
}

// Parsing again in each iteration hands the sort the generated order every time; formatting one
// kept directory repeatedly would time sorting an already sorted list.
void BM_ListingTextToSortedDirectory(benchmark::State& state)
{
    const std::string& text = listingText();
    for (auto _ : state) {
        FileDirectory directory = FileDirectory::parse(text);
        directory.format(false, SortBy::name);
        benchmark::DoNotOptimize(directory.entries.data());
    }
}

// Each name is lowered once before the sort, not inside the comparison, so the baseline holds one
// parse, one pass of lower-casing and one plain sort.
void BM_Baseline_ParseAndSortLoweredNames(benchmark::State& state)
{
    const std::string& text = listingText();
    for (auto _ : state) {
        const Json parsed = Json::parse(text);
        std::vector<QString> names;
        names.reserve(parsed.at("entries").size());
        for (const Json& entry : parsed.at("entries"))
            names.push_back(QString::fromStdString(entry.at("name").get<std::string>()).toLower());
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}

// One iteration is eight re-sorts, four keys in two directions, on a single directory. Each
// re-sort starts from the order the previous one left, and parsing and the first format stay
// outside the timing.
void BM_ChangeSortStyleEveryKey(benchmark::State& state)
{
    FileDirectory directory = FileDirectory::parse(listingText());
    directory.format(false);
    for (auto _ : state) {
        for (const SortBy by : {SortBy::name, SortBy::type, SortBy::modified, SortBy::size}) {
            for (const bool ascending : {true, false}) {
                directory.changeSortStyle(by, ascending);
                benchmark::DoNotOptimize(directory.entries.data());
            }
        }
    }
}

// Matches the eight sorts of BM_ChangeSortStyleEveryKey: keys 0 and 1 sort the lowered names, keys
// 2 and 3 sort the sizes. If a sort key is added there, the key count here has to follow or the
// ratio compares unequal work.
void BM_Baseline_SortPreLoweredKeysEveryKey(benchmark::State& state)
{
    FileDirectory directory = FileDirectory::parse(listingText());
    std::vector<QString> lowered;
    std::vector<qint64> numbers;
    for (const EntryPtr& entry : directory.entries) {
        lowered.push_back(entry->name.toLower());
        numbers.push_back(entry->size);
    }
    for (auto _ : state) {
        for (int key = 0; key < 4; ++key) {
            for (const bool ascending : {true, false}) {
                if (key >= 2) {
                    // Sorting a fresh copy keeps the source unsorted for the next round; the
                    // copying is part of the measured time.
                    std::vector<qint64> copy = numbers;
                    std::sort(copy.begin(), copy.end(),
                              [&](qint64 a, qint64 b) { return ascending ? a > b : a < b; });
                    benchmark::DoNotOptimize(copy.data());
                } else {
                    std::vector<QString> copy = lowered;
                    std::sort(copy.begin(), copy.end(),
                              [&](const QString& a, const QString& b) { return ascending ? a < b : b < a; });
                    benchmark::DoNotOptimize(copy.data());
                }
            }
        }
    }
}

constexpr int kRemoteEntries = 10000;
constexpr auto kPeer = "files";

// One window's core on the stand-in.
struct CoreBench {
    CoreBench()
    {
        Json config;
        config["remote_peers"][kPeer] = {{"fps", 0}, {"displays", Json::array({benchDisplay(0, 64, 32)})}};
        useStandinCore(home, TAVRIX_LIBRARY_PATH, config);
        PlatformFFI::Instance instance;
        instance.context = &context;
        platform = std::make_unique<PlatformFFI>(instance, services);
        awaitTask(platform->init(QStringLiteral("remote")));
    }

    QTemporaryDir home;
    QObject context;
    BenchPlatform services;
    ObjectRegistry registry;
    // Declared last so that it is destroyed first, while the context, services and registry it was
    // set up beside still exist.
    std::unique_ptr<PlatformFFI> platform;
};

// Created at first use, which falls inside a benchmark and so after main has made the
// QCoreApplication. Both remote benchmarks share this one initialised core.
CoreBench& coreBench()
{
    static CoreBench instance;
    return instance;
}

// The listing is nested as text twice: it is dumped into the event's "value", and the event is
// dumped into the second element of the outer array. A receiver of the event text therefore parses
// once for the event and once more for the listing. Both remote benchmarks post this same item.
std::string remoteEventItem()
{
    std::mt19937 random(3);
    Json entries = Json::array();
    for (int i = 0; i < kRemoteEntries; ++i)
        entries.push_back(Json{{"entry_type", i % 10 ? 4 : 0},
                               {"modified_time", 1600000000 + int(random() % 1000000)},
                               {"name", "entry-" + std::to_string(random() % 1000000)},
                               {"size", int64_t(random() % 1000000)}});
    // The path has to equal the one passed to registerReadTask in
    // BM_RemoteReadFromEventToCompletion, since the read is completed by this listing.
    const Json listing = {{"id", 0}, {"path", "/home/demo/many"}, {"entries", entries}};
    const Json event = {{"name", "file_dir"}, {"is_local", "false"}, {"value", listing.dump()}};
    return Json::array({0, event.dump()}).dump();
}

void BM_RemoteReadFromEventToCompletion(benchmark::State& state)
{
    SessionEnvironment env;
    env.platformFfi = coreBench().platform.get();
    env.registry = &coreBench().registry;
    env.lifetimeOwner = &coreBench().context;
    auto ffi = startBenchSession(env, coreBench().registry, kPeer);
    FileModel& model = ffi->fileModel();
    model.remoteController().setHomePath(QStringLiteral("/home/demo")); // the home is known already
    const std::string item = remoteEventItem();
    const std::string sid = ffi->sessionId().toString(QUuid::WithoutBraces).toStdString();
    for (auto _ : state) {
        bool done = false;
        // The lambda captures nothing and takes its references as parameters, because parameters
        // are kept in the coroutine's frame while captures would live only as long as the lambda
        // object.
        auto wait = [](FileFetcher& fetcher, bool& finished) -> QCoro::Task<> {
            FileDirectory listing = co_await fetcher.registerReadTask(QStringLiteral("/home/demo/many"));
            benchmark::DoNotOptimize(listing.entries.data());
            finished = true;
        };
        // A QCoro task starts running at once, so the read is registered before the item is posted
        // on the next line. Posting first could let the answer arrive with no read waiting for it.
        auto running = wait(model.fileFetcher(), done);
        standin_post_session_item(sid.c_str(), item.c_str());
        spinUntil([&] { return done; });
    }
    // Waiting for the close ends this session before the function returns, so the next run starts
    // its own.
    awaitTask(ffi->close());
}

// Listens to the session's stream directly, with no FFI models behind it, so an iteration costs
// the posting, the delivery and the two JSON parses.
void BM_Baseline_PostAndParseEventAlone(benchmark::State& state)
{
    TavrixImpl& core = coreBench().platform->ffiBind();
    // The benchmark library may call this function several times while it settles the iteration
    // count, so each call takes a fresh session ID.
    const QUuid sessionId = QUuid::createUuid();
    core.sessionAddSync(sessionId, kPeer, false, false, false, false, false, QString(), false, QString(),
                        false, std::nullopt);
    auto stream = core.sessionStart(sessionId, kPeer);
    int parsed = 0;
    // Other kinds of item and events without a "value" return early and leave the count alone; it
    // rises only after the inner listing has been parsed too.
    auto subscription = stream.listen([&](EventToUI item) {
        if (item.kind() != EventToUI::Kind::Event)
            return;
        const Json event = Json::parse(item.field0Text().toStdString());
        const auto value = event.find("value");
        if (value == event.end())
            return;
        const Json listing = Json::parse(value->get<std::string>());
        benchmark::DoNotOptimize(listing);
        ++parsed;
    });
    const std::string item = remoteEventItem();
    const std::string sid = sessionId.toString(QUuid::WithoutBraces).toStdString();
    standin_drain();
    spinUntil([] { return true; });
    for (auto _ : state) {
        // The target is relative to the current count, so events counted before this iteration do
        // not end its wait: with 4 parsed so far, it waits for 5.
        const int target = parsed + 1;
        standin_post_session_item(sid.c_str(), item.c_str());
        spinUntil([&] { return parsed >= target; });
    }
    awaitTask(core.sessionClose(sessionId));
    // The listener refers to locals of this function, so it is cancelled before they go out of
    // scope.
    subscription.cancel();
}

// UseRealTime matters for the remote pair, where waiting and work on other threads would be missed
// by this thread's CPU time. It also appends "/real_time" to the reported names.
BENCHMARK(BM_RemoteReadFromEventToCompletion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_PostAndParseEventAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListingTextToSortedDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_ParseAndSortLoweredNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChangeSortStyleEveryKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_SortPreLoweredKeysEveryKey)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Quiet: the handlers of later work log a line per event.
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const RatioReporter& r = run_benchmarks(argc, argv);
    // Results are looked up by name, so renaming a benchmark or dropping its UseRealTime means
    // changing these strings as well.
    r.print_ratio("BM_ListingTextToSortedDirectory/real_time",
                  {"BM_Baseline_ParseAndSortLoweredNames/real_time"}, 2.0);
    r.print_ratio("BM_RemoteReadFromEventToCompletion/real_time",
                  {"BM_Baseline_PostAndParseEventAlone/real_time"}, 1.5);
    r.print_ratio("BM_ChangeSortStyleEveryKey/real_time",
                  {"BM_Baseline_SortPreLoweredKeysEveryKey/real_time"}, 1.3);
    return 0;
}

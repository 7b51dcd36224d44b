// Listings against the JSON and sorting work they cannot avoid: a 100,000-entry listing text to a
// formatted, name-sorted listing against parsing it plus sorting its lower-cased names, and a re-sort
// under every key and direction against sorting pre-lowered keys.
#include "ratio_reporter.h"

#include "models/file_directory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <random>

namespace {

using Json = nlohmann::ordered_json;
constexpr int kEntries = 100000;

const std::string& listingText()
{
    static const std::string text = [] {
        std::mt19937 random(7);
        Json entries = Json::array();
        for (int i = 0; i < kEntries; ++i) {
            const int kind = i % 10 == 0 ? 0 : 4;
            entries.push_back(Json{{"entry_type", kind},
                                   {"modified_time", 1600000000 + int(random() % 100000000)},
                                   {"name", (i % 3 ? "File_" : "report-") + std::to_string(random() % 1000000) +
                                                (kind == 4 ? (i % 2 ? ".TXT" : ".bin") : "")},
                                   {"size", int64_t(random() % 10000000)}});
        }
        return Json{{"id", 0}, {"path", "/home/demo/big"}, {"entries", entries}}.dump();
    }();
    return text;
}

void BM_ListingTextToSortedDirectory(benchmark::State& state)
{
    const std::string& text = listingText();
    for (auto _ : state) {
        FileDirectory directory = FileDirectory::parse(text);
        directory.format(false, SortBy::name);
        benchmark::DoNotOptimize(directory.entries.data());
    }
}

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
                    std::vector<qint64> copy = numbers;
                    std::sort(copy.begin(), copy.end(), [&](qint64 a, qint64 b) { return ascending ? a > b : a < b; });
                    benchmark::DoNotOptimize(copy.data());
                } else {
                    std::vector<QString> copy = lowered;
                    std::sort(copy.begin(), copy.end(), [&](const QString& a, const QString& b) {
                        return ascending ? a < b : b < a;
                    });
                    benchmark::DoNotOptimize(copy.data());
                }
            }
        }
    }
}

BENCHMARK(BM_ListingTextToSortedDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_ParseAndSortLoweredNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChangeSortStyleEveryKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Baseline_SortPreLoweredKeysEveryKey)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_ListingTextToSortedDirectory/real_time", {"BM_Baseline_ParseAndSortLoweredNames/real_time"}, 2.0);
    r.print_ratio("BM_ChangeSortStyleEveryKey/real_time", {"BM_Baseline_SortPreLoweredKeysEveryKey/real_time"}, 1.3);
    return 0;
}

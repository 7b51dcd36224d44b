// Transfers through sendFiles and the stand-in, up to the job's end, against cp of the same files on
// the same file system; the page cache is warm (each source is read once before).
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "models/ffi.h"
#include "models/file_controller.h"
#include "models/file_model.h"
#include "models/job_controller.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace {

constexpr auto kPeer = "files";
// 1 073 741 824 bytes. The 64-bit type also carries the byte totals below: three iterations make 3
// 221 225 472, which is more than an int holds.
constexpr qint64 kBigFile = qint64(1) << 30;
constexpr int kSmallFiles = 10000;
constexpr int kSmallSize = 4096;

// Built on the first call, which main reaches only after the application object exists.
BenchCore& benchCore()
{
    static BenchCore core(
        TAVRIX_LIBRARY_PATH,
        nlohmann::ordered_json{
            {"remote_peers",
             {{kPeer,
               {{"fps", 0},
                {"platform", "Linux"},
                {"displays", nlohmann::ordered_json::array({benchDisplay(0, 64, 32)})}}}}}});
    return core;
}

// The local folder and the peer's folder lie under the same home directory, which lets cp between
// two local paths serve as the yardstick for a transfer.
QString localDir()
{
    return benchCore().home.filePath(QStringLiteral("local"));
}

// The peer's folder for "/home/demo" (the stand-in's default root).
QString remoteHome()
{
    return benchCore().home.filePath(QStringLiteral("remote-fs/files/home/demo"));
}

// Creates the parent folders, then writes pseudo-random bytes in steps of at most 1 MiB. The same
// seed gives the same content on each run. A file that cannot be opened ends the process, as no
// row could be measured without its source.
void writeRandom(const QString& path, qint64 size, unsigned seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    std::mt19937_64 random(seed);
    std::vector<quint64> block(1 << 17);
    for (qint64 written = 0; written < size;) {
        for (auto& word : block)
            word = random();
        // The block has 131 072 words of 8 bytes, 1 MiB. A 4096-byte file takes min(4096, 1 048
        // 576) = 4096 bytes in a single step; the 1 GiB file takes 1024 full steps.
        const qint64 step = std::min<qint64>(size - written, qint64(block.size() * sizeof(quint64)));
        file.write(reinterpret_cast<const char*>(block.data()), step);
        written += step;
    }
}

// Reads in pieces of 1 MiB and drops them, only to bring the file into the page cache. An empty
// read ends the loop.
void readAll(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
}

// Linux reports ru_maxrss in KiB. It is the highest value the process has reached so far and never
// falls, so the difference of two readings shows only growth beyond any earlier peak.
long peakResidentKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Sources {
    Sources()
    {
        writeRandom(localDir() + "/big.bin", kBigFile, 1);
        // The files spread over 100 folders of 100 each: i = 1234 becomes small/34/f1234. The
        // index is also the seed, so the contents differ from file to file.
        for (int i = 0; i < kSmallFiles; ++i)
            writeRandom(localDir() + QStringLiteral("/small/%1/f%2").arg(i % 100).arg(i), kSmallSize,
                        unsigned(i));
        readAll(localDir() + "/big.bin");
    }
};

// The rows call this before their loops, so whichever runs first makes the files outside its
// measured time.
Sources& sources()
{
    static Sources made;
    return made;
}

struct Session {
    Session()
    {
        ffi = startBenchSession(benchCore().environment(), benchCore().registry, kPeer);
        remote.isWindows = false;
    }
    // Waits for the session to be closed, so the next row does not start while this one is still
    // shutting down.
    ~Session() { awaitTask(ffi->close()); }

    // Sends one entry from `from`'s side into the folder `to`, and waits for its row to end.
    void send(bool fromLocal, const QString& path, bool isDir, const QString& to)
    {
        FileModel& model = ffi->fileModel();
        // The sending side's controller starts the job; the other side appears only as the target
        // directory handed to it.
        FileController& side = fromLocal ? model.localController() : model.remoteController();
        SelectedItems selection(fromLocal);
        auto entry = std::make_shared<Entry>();
        entry->entryType = isDir ? 0 : 4;
        entry->path = path;
        entry->name = QFileInfo(path).fileName();
        selection.add(entry);
        FileDirectory target;
        target.path = to;
        // The end of this task is not taken as the end of the transfer; the job's row decides that
        // below.
        awaitTask(side.sendFiles(selection, DirectoryData{remote, target}));
        JobTable& table = model.jobController().jobTable();
        // Transfers run one at a time, so the newest row belongs to this one. It is looked up
        // afresh on each poll instead of being held by reference, and back() relies on sendFiles
        // having added a row. An error ends the wait too, otherwise a failed job would keep it
        // spinning.
        spinUntil([&] {
            const JobState state = table.rows().back().state;
            return state == JobState::done || state == JobState::error;
        });
        if (table.rows().back().state != JobState::done)
            std::fprintf(stderr, "transfer failed: %s\n", qPrintable(table.rows().back().err));
    }

    std::shared_ptr<FFI> ffi;
    DirectoryOptions remote;
};

// Runs cp and waits for it. A failed start or a crash gives a negative result, so these end the
// process just like an error code from cp.
void cp(const QStringList& arguments)
{
    if (QProcess::execute(QStringLiteral("cp"), arguments) != 0)
        std::abort();
}

// With the error_code overload a failure does not throw, and a path that does not exist is no
// error, so the first iteration can call this before anything was written.
void removeTree(const QString& path)
{
    std::error_code error;
    std::filesystem::remove_all(path.toStdString(), error);
}

void BM_UploadOneGiB(benchmark::State& state)
{
    sources();
    Session session;
    // Read after the sources and the session are set up, so the growth reported covers the
    // transfers alone.
    const long before = peakResidentKib();
    for (auto _ : state) {
        state.PauseTiming();
        // Outside the timing: each upload then creates its file anew instead of meeting the one
        // from the iteration before.
        removeTree(remoteHome() + "/big.bin");
        state.ResumeTiming();
        session.send(true, localDir() + "/big.bin", false, QStringLiteral("/home/demo"));
    }
    state.counters["peak_rss_growth_mib"] = double(peakResidentKib() - before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_DownloadOneGiB(benchmark::State& state)
{
    sources();
    Session session;
    // When the upload row was filtered out on the command line, the peer has no such file yet, so
    // it is uploaded once here, untimed.
    if (!QFileInfo::exists(remoteHome() + "/big.bin"))
        session.send(true, localDir() + "/big.bin", false, QStringLiteral("/home/demo"));
    readAll(remoteHome() + "/big.bin");
    const long before = peakResidentKib();
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(localDir() + "/down");
        QDir().mkpath(localDir() + "/down");
        state.ResumeTiming();
        session.send(false, QStringLiteral("/home/demo/big.bin"), false, localDir() + "/down");
    }
    state.counters["peak_rss_growth_mib"] = double(peakResidentKib() - before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

// The time includes starting the cp process, which matters little beside copying 1 GiB.
void BM_Baseline_CpOneGiB(benchmark::State& state)
{
    sources();
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(localDir() + "/copy.bin");
        state.ResumeTiming();
        cp({localDir() + "/big.bin", localDir() + "/copy.bin"});
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_UploadTenThousandSmallFiles(benchmark::State& state)
{
    sources();
    Session session;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(remoteHome() + "/small");
        state.ResumeTiming();
        // The folder goes as one entry and arrives as small under the peer's folder, the very path
        // removed above.
        session.send(true, localDir() + "/small", true, QStringLiteral("/home/demo"));
    }
}

void BM_Baseline_CpRTenThousandSmallFiles(benchmark::State& state)
{
    sources();
    for (auto _ : state) {
        state.PauseTiming();
        // Needed for more than equal conditions: if small-copy still existed, cp -r would put the
        // tree inside it, as small-copy/small.
        removeTree(localDir() + "/small-copy");
        state.ResumeTiming();
        cp({QStringLiteral("-r"), localDir() + "/small", localDir() + "/small-copy"});
    }
}

// Rows run in the order of registration, so the upload normally leaves the file that the download
// needs. The fixed count becomes part of each name as "/iterations:3", which the lookups in main
// repeat.
BENCHMARK(BM_Baseline_CpOneGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadOneGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DownloadOneGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Baseline_CpRTenThousandSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UploadTenThousandSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_UploadOneGiB/iterations:3/real_time", {"BM_Baseline_CpOneGiB/iterations:3/real_time"},
                  1.2);
    r.print_ratio("BM_DownloadOneGiB/iterations:3/real_time", {"BM_Baseline_CpOneGiB/iterations:3/real_time"},
                  1.2);
    r.print_ratio("BM_UploadTenThousandSmallFiles/iterations:3/real_time",
                  {"BM_Baseline_CpRTenThousandSmallFiles/iterations:3/real_time"}, 2.0);
    return 0;
}

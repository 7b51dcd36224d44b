// "--update" to Committed for a 200 MB package on a stand-in machine, against the parts no
// update can avoid, measured in the same run: the copy and hash passes over the package's bytes
// (as cp -a and openssl dgst -sha256), one fsync per written file and the three 2 s pauses of the
// health checks. And the recovery of an update interrupted in Verifying, against openssl dgst of
// both trees plus two mv.
//
// The passes, as the helper makes them for the package: three copies (the archive into the
// transaction, the staged files, the candidate tree) and ten hashes (the archive on its way in,
// its sums check, the entries while they are checked, the staged files re-read, the apply entry's
// archive, entries and staged tree, the staged tree before the candidate copy, the candidate
// after it, and the candidate once more before the forward swap).
//
// Beside the recovery, its outside tools alone, as their own cost: the two runs of the task tool
// (query, delete) and the service manager's stop and start of the host, polled at once and at the
// helper's fixed 100 ms. And the folder chains a recovery opens, opened as often alone, and the
// flushes it makes, made as often alone.
//
// And the folder flushes that keep an update whole across a power loss, as a row of their own: as
// many folder flushes as a recorded update of the same tree makes beyond those of its write-through
// moves, each of a folder with a new entry in it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/service_control.h"
#include "platform/test_hooks.h"
#include "ratio_reporter.h"
#include "support/file_bytes.h"
#include "support/update_stage.h"
#include "vesk_update_service.h"
#include "vesk_update_workspace.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t large_files = 4;
constexpr std::size_t large_file_size = 49u << 20;
constexpr std::size_t small_files = 1000;
constexpr std::size_t small_file_size = 4096;
constexpr int copy_passes = 3;
constexpr int hash_passes = 10;
constexpr int health_pauses = 3;

// Bytes that compress to about half, as program files do.
std::string filler(std::size_t size, std::uint64_t seed)
{
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>((x & 0x0F) | ((i & 0x40) ? 0x40 : 0));
    }
    return out;
}

const vesk::test::FileTree& bulk()
{
    static const vesk::test::FileTree tree = [] {
        vesk::test::FileTree files;
        for (std::size_t i = 0; i < large_files; ++i)
            files["data/large" + std::to_string(i) + ".bin"] = filler(large_file_size, i + 1);
        for (std::size_t i = 0; i < small_files; ++i) {
            files["res/" + std::to_string(i % 10) + "/item" + std::to_string(i) + ".dat"] =
                filler(small_file_size, 100 + i);
        }
        return files;
    }();
    return tree;
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error(command);
}

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

void write_tree(const std::string& folder, const vesk::test::FileTree& tree)
{
    for (const auto& [path, bytes] : tree) {
        const fs::path file = fs::path(folder) / path;
        fs::create_directories(file.parent_path());
        vesk::test::write_file(file, bytes);
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UpdateCommitted(benchmark::State& state)
{
    for (auto _ : state) {
        vesk::test::UpdateStage stage;
        const auto package =
            stage.write_package("bulk", "1.5.6", "1.5.6", VESKARA_HELPER_TESTING_BINARY, bulk());
        const auto start = std::chrono::steady_clock::now();
        stage.update(package);
        state.SetIterationTime(seconds_since(start));
        if (stage.copy_err() != "Update result: Committed\n")
            state.SkipWithError(("not committed: " + stage.copy_err()).c_str());
    }
}

// The same bytes as a tree on disk, copied, flushed file by file and hashed as many times as the
// update passes over them, plus the health checks' pauses.
void BM_UnavoidableParts(benchmark::State& state)
{
    vesk::test::TempWindowsRoot root;
    const std::string source = root.root() + "/tree";
    write_tree(source, bulk());
    for (auto _ : state) {
        for (int i = 0; i < copy_passes; ++i) {
            const std::string copy = root.root() + "/copy" + std::to_string(i);
            run("cp -a " + quoted(source) + " " + quoted(copy) + " && find " + quoted(copy) +
                " -type f -exec sync {} +");
        }
        for (int i = 0; i < hash_passes; ++i)
            run("find " + quoted(source) + " -type f -exec openssl dgst -sha256 {} + > /dev/null");
        for (int i = 0; i < health_pauses; ++i)
            std::this_thread::sleep_for(std::chrono::seconds(2));
        state.PauseTiming();
        for (int i = 0; i < copy_passes; ++i)
            fs::remove_all(root.root() + "/copy" + std::to_string(i));
        state.ResumeTiming();
    }
}

// The folder flushes of a recorded update of the bulk tree's shape (one small file per folder)
// that no write-through move made: those after a folder's creation or a file's flush.
std::size_t added_folder_flushes()
{
    vesk::test::UpdateStage stage;
    vesk::test::FileTree shape;
    for (const auto& [path, bytes] : bulk())
        shape[fs::path(path).parent_path().string() + "/one.dat"] = "x";
    const auto package = stage.write_package("shape", "1.5.6", "1.5.6", VESKARA_HELPER_TESTING_BINARY, shape);
    const std::string recording = stage.root().root() + "/recording";
    fs::create_directory(recording);
    stage.update(package, {{vesk::platform::test_recording_variable, recording}});
    if (stage.copy_err() != "Update result: Committed\n")
        throw std::runtime_error("the recorded update did not commit: " + stage.copy_err());
    std::ifstream log(recording + "/log");
    std::size_t added = 0;
    bool after_move = false;
    for (std::string line; std::getline(log, line);) {
        const std::string kind = line.substr(0, line.find('\t'));
        if (kind == "flush-folder" && !after_move)
            ++added;
        if (kind == "move")
            after_move = true;
        else if (kind != "flush" && kind != "flush-folder")
            after_move = false;
    }
    return added;
}

void BM_AddedFolderFlushes(benchmark::State& state)
{
    static const std::size_t count = added_folder_flushes();
    vesk::test::TempWindowsRoot root;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string top = root.root() + "/round" + std::to_string(round++);
        fs::create_directory(top);
        std::vector<int> folders;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string folder = top + "/f" + std::to_string(i);
            fs::create_directory(folder);
            vesk::test::write_file(folder + "/entry", "x");
            folders.push_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        state.ResumeTiming();
        for (const int fd : folders) {
            if (::fsync(fd) != 0)
                state.SkipWithError("fsync failed");
        }
        state.PauseTiming();
        for (const int fd : folders)
            ::close(fd);
        fs::remove_all(top);
        state.ResumeTiming();
    }
    state.counters["flushes"] = static_cast<double>(count);
}

void BM_RecoveryFromVerifying(benchmark::State& state)
{
    for (auto _ : state) {
        vesk::test::UpdateStage stage;
        const auto package =
            stage.write_package("bulk", "1.5.6", "1.5.6", VESKARA_HELPER_TESTING_BINARY, bulk());
        stage.update(package, {{"VESKARA_TEST_CRASH_POINT", "journal-Verifying-written"}});
        const auto ids = stage.transactions();
        if (ids.size() != 1) {
            state.SkipWithError("no transaction");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto recovered = stage.helper({"--recover", ids[0]});
        state.SetIterationTime(seconds_since(start));
        if (recovered.exit_code != 0)
            state.SkipWithError(("not recovered: " + recovered.err).c_str());
    }
}

void BM_OpensslBothTreesPlusTwoMv(benchmark::State& state)
{
    vesk::test::TempWindowsRoot root;
    const std::string fresh = root.root() + "/fresh", old = root.root() + "/old";
    write_tree(fresh, bulk());
    write_tree(old, {{"tavrix.exe", vesk::test::read_file(VESKARA_HELPER_TESTING_BINARY)}});
    for (auto _ : state) {
        run("find " + quoted(fresh) + " " + quoted(old) +
            " -type f -exec openssl dgst -sha256 {} + > /dev/null");
        run("mv " + quoted(fresh) + " " + quoted(fresh + "-failed") + " && mv " + quoted(old) + " " +
            quoted(old + "-back"));
        state.PauseTiming();
        fs::rename(fresh + "-failed", fresh);
        fs::rename(old + "-back", old);
        state.ResumeTiming();
    }
}

// Each of these rows makes one stand-in machine for all its iterations: the installed host runs,
// the task tool is in place.
void BM_TaskToolTwiceAlone(benchmark::State& state)
{
    vesk::test::UpdateStage stage;
    const std::string tool = stage.root().native(R"(C:\Windows\System32\schtasks.exe)");
    const std::string task = "\\Veskara-Update-Recovery-" + std::string(32, 'a');
    for (auto _ : state) {
        for (const char* command : {"/query", "/delete"}) {
            const std::string line = quoted(tool) + " " + command + " /tn '" + task + "'" +
                                     (std::string(command) == "/query" ? " /xml" : " /f") +
                                     " /hresult > /dev/null 2>&1";
            // Not found is an answer too: the tool ran to its end.
            if (std::system(line.c_str()) < 0) {
                state.SkipWithError("task tool");
                return;
            }
        }
    }
}

// Waits until the service is in the state, polling without pause or at the helper's fixed interval.
bool await_service_state(const vesk::platform::ServiceHandle& service, vesk::platform::ServiceState wanted,
                         bool paced)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        const auto status = service.query_status();
        if (!status)
            return false;
        if (status->current_state == static_cast<std::uint32_t>(wanted))
            return true;
        if (paced)
            std::this_thread::sleep_for(vesk::service_poll_interval);
        else
            std::this_thread::yield();
    }
    return false;
}

// The arg: 1 polls at the helper's fixed interval, whose 100 ms the helper keeps on purpose.
void BM_ServiceRestartAlone(benchmark::State& state)
{
    const bool paced = state.range(0) == 1;
    vesk::test::UpdateStage stage;
    auto manager = vesk::platform::ServiceManagerHandle::connect(vesk::platform::sc_manager_connect);
    auto opened = manager ? manager->open_service("Tavrix", vesk::platform::service_query_status |
                                                                vesk::platform::service_start |
                                                                vesk::platform::service_stop)
                          : std::nullopt;
    if (!opened) {
        state.SkipWithError("no service");
        return;
    }
    const vesk::platform::ServiceHandle& service = *opened;
    using vesk::platform::ServiceState;
    for (auto _ : state) {
        if (!service.stop() || !await_service_state(service, ServiceState::Stopped, paced) ||
            !service.start() || !await_service_state(service, ServiceState::Running, paced)) {
            state.SkipWithError("service restart");
            return;
        }
    }
}

// The flushes a recovery makes for its journal steps and receipts (16 on its worker, counted with
// strace), alone: a small new file flushed, then its folder, eight times over.
void BM_RecoveryFlushesAlone(benchmark::State& state)
{
    constexpr int files = 8;
    vesk::test::TempWindowsRoot root;
    const std::string folder = root.root() + "/flushes";
    fs::create_directories(folder);
    const std::string record(300, 'j');
    int next = 0;
    for (auto _ : state) {
        for (int i = 0; i < files; ++i) {
            const std::string path = folder + "/record" + std::to_string(++next);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || dir < 0 || ::write(fd, record.data(), record.size()) != ssize_t(record.size()) ||
                ::fsync(fd) != 0 || ::fsync(dir) != 0) {
                state.SkipWithError("flush");
            }
            ::close(fd);
            ::close(dir);
        }
    }
}

// The chains from the drive root to the transaction's folder, opened as often as a recovery opens
// chains from the drive root (22 times, counted with strace).
void BM_FolderChainsOfARecovery(benchmark::State& state)
{
    constexpr int chains = 22;
    vesk::test::UpdateStage stage;
    const auto root = vesk::open_workspace_root();
    if (!root) {
        state.SkipWithError("workspace");
        return;
    }
    const std::string path = root->path() + "\\txn-" + std::string(32, 'b');
    std::filesystem::create_directories(
        stage.root().native(vesk::join_path(vesk::test::stage_updates, "txn-" + std::string(32, 'b'))));
    for (auto _ : state) {
        for (int i = 0; i < chains; ++i) {
            auto held = vesk::open_ancestors(path);
            if (!held) {
                state.SkipWithError(std::string(held.error().text()).c_str());
                return;
            }
            benchmark::DoNotOptimize(held->size());
        }
    }
}

BENCHMARK(BM_UpdateCommitted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_UnavoidableParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_AddedFolderFlushes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecoveryFromVerifying)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_OpensslBothTreesPlusTwoMv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TaskToolTwiceAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ServiceRestartAlone)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_RecoveryFlushesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FolderChainsOfARecovery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_UpdateCommitted/iterations:2/manual_time",
                  {"BM_UnavoidableParts/iterations:2/real_time"}, 1.5);
    r.print_ratio("BM_AddedFolderFlushes/iterations:5", {"BM_UnavoidableParts/iterations:2/real_time"}, 1.5);
    r.print_ratio("BM_RecoveryFromVerifying/iterations:2/manual_time",
                  {"BM_OpensslBothTreesPlusTwoMv/iterations:2/real_time"}, 0);
    // The outside tools' own cost is not the helper's.
    r.print_ratio("BM_RecoveryFromVerifying/iterations:2/manual_time",
                  {"BM_OpensslBothTreesPlusTwoMv/iterations:2/real_time",
                   "BM_TaskToolTwiceAlone/iterations:10/real_time",
                   "BM_ServiceRestartAlone/0/iterations:10/real_time"},
                  1.5);
    // The same with the service polled every 100 ms, as the helper must poll it.
    r.print_ratio("BM_RecoveryFromVerifying/iterations:2/manual_time",
                  {"BM_OpensslBothTreesPlusTwoMv/iterations:2/real_time",
                   "BM_TaskToolTwiceAlone/iterations:10/real_time",
                   "BM_ServiceRestartAlone/1/iterations:10/real_time"},
                  1.5);
    // With the flushes that keep the journal whole, which no outside tool makes for it.
    r.print_ratio("BM_RecoveryFromVerifying/iterations:2/manual_time",
                  {"BM_OpensslBothTreesPlusTwoMv/iterations:2/real_time",
                   "BM_TaskToolTwiceAlone/iterations:10/real_time",
                   "BM_ServiceRestartAlone/1/iterations:10/real_time",
                   "BM_RecoveryFlushesAlone/iterations:10/real_time"},
                  1.5);
    r.print_ratio("BM_FolderChainsOfARecovery/iterations:20/real_time",
                  {"BM_RecoveryFromVerifying/iterations:2/manual_time"}, 0);
    return 0;
}

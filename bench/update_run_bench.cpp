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

#include "platform/test_hooks.h"
#include "ratio_reporter.h"
#include "support/file_bytes.h"
#include "support/update_stage.h"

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

BENCHMARK(BM_UpdateCommitted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_UnavoidableParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_AddedFolderFlushes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecoveryFromVerifying)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_OpensslBothTreesPlusTwoMv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    const RatioReporter& r = run_benchmarks(argc, argv);
    r.print_ratio("BM_UpdateCommitted/iterations:2/manual_time",
                  {"BM_UnavoidableParts/iterations:2/real_time"}, 1.5);
    r.print_ratio("BM_AddedFolderFlushes/iterations:5", {"BM_UnavoidableParts/iterations:2/real_time"}, 1.5);
    r.print_ratio("BM_RecoveryFromVerifying/iterations:2/manual_time",
                  {"BM_OpensslBothTreesPlusTwoMv/iterations:2/real_time"}, 1.5);
    return 0;
}

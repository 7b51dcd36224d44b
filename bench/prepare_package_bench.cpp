// prepare_package on a 200 MB package (four large files and a thousand small ones) against the
// plain tools over the same bytes: openssl dgst -sha256 of the archive plus cp -r of the
// extracted tree. Two last rows inflate every entry on one thread and write nothing, through zlib's
// streaming read and through libdeflate's one call per entry: the share of the plain tools' time
// that decompression alone takes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ratio_reporter.h"
#include "support/envelope_signer.h"
#include "support/package_builder.h"
#include "support/temp_windows_root.h"
#include "vesk_update_package.h"
#include "vesk_update_staging.h"
#include "vesk_update_workspace.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t large_files = 4;
constexpr std::size_t large_file_size = 49u << 20;
constexpr std::size_t small_files = 1000;
constexpr std::size_t small_file_size = 4096;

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

// One package on disk, made once for the whole run.
struct Fixture {
    Fixture()
    {
        root.make_directories("C:\\bench");
        vesk::test::PackageContent content;
        content["tavrix.exe"] = filler(large_file_size, 1);
        content["libtavrix.dll"] = filler(large_file_size, 2);
        for (std::size_t i = 2; i < large_files; ++i) {
            content["data/large" + std::to_string(i) + ".bin"] = filler(large_file_size, i + 1);
        }
        for (std::size_t i = 0; i < small_files; ++i) {
            content["res/" + std::to_string(i % 10) + "/item" + std::to_string(i) + ".dat"] =
                filler(small_file_size, 100 + i);
        }
        const std::string zip = vesk::test::build_zip(vesk::test::package_entries(content));
        root.write_file(archive, zip);
        archive_size = zip.size();
        archive_sha256 = vesk::test::sha256_of(zip);
        const auto now = static_cast<std::uint64_t>(std::time(nullptr));
        envelope =
            vesk::test::signed_manifest(vesk::test::manifest_for(now - 60, archive_size, archive_sha256));
        auto ws = vesk::create_or_open_private_directory("C:\\bench\\Updates");
        if (!ws)
            throw std::runtime_error("workspace");
        workspace.emplace(std::move(*ws));
    }

    vesk::test::TempWindowsRoot root;
    const std::string archive = "C:\\bench\\original.zip";
    std::uint64_t archive_size = 0;
    std::string archive_sha256;
    std::string envelope;
    std::optional<vesk::PrivateDirectory> workspace;
    int next_id = 0;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

std::string next_transaction_id(Fixture& f)
{
    std::string id = std::to_string(++f.next_id);
    return std::string(32 - id.size(), '0') + id;
}

// Removes, untimed, what earlier runs wrote (transactions and copies), so that repetitions fit on the
// disk; within one run nothing is deleted.
Fixture& swept_fixture()
{
    Fixture& f = fixture();
    const std::string bench = f.root.native("C:\\bench");
    for (const auto& entry : fs::directory_iterator(bench)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("copy") || name.starts_with("flushed"))
            fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(f.root.native("C:\\bench\\Updates")))
        fs::remove_all(entry.path());
    return f;
}

void BM_PreparePackage(benchmark::State& state)
{
    Fixture& f = swept_fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto txn = vesk::create_transaction_directory(*f.workspace, next_transaction_id(f));
        if (!txn) {
            state.SkipWithError("transaction directory");
            break;
        }
        state.ResumeTiming();
        auto staged = vesk::prepare_package(f.envelope, f.archive, *txn, "1.5.6");
        if (!staged) {
            state.SkipWithError(std::string(staged.error().text()).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(f.root.native(f.archive))));
}

// The native path of one staged package's tree, kept for the whole benchmark; nothing (and the
// benchmark skipped) when it cannot be staged.
std::optional<std::string> staged_tree(benchmark::State& state, Fixture& f)
{
    auto txn = vesk::create_transaction_directory(*f.workspace, next_transaction_id(f));
    if (!txn || !vesk::prepare_package(f.envelope, f.archive, *txn, "1.5.6")) {
        state.SkipWithError("staging the tree to copy");
        return std::nullopt;
    }
    return f.root.native(txn->path() + "\\staged");
}

// The plain tools' share of the same job. With hash_tree, openssl dgst reads every byte that
// prepare_package hashes (the archive and each extracted file); without it, the archive only.
void run_plain_tools(benchmark::State& state, bool hash_tree)
{
    Fixture& f = swept_fixture();
    const auto tree = staged_tree(state, f);
    if (!tree)
        return;
    std::string hash = "openssl dgst -sha256 '" + f.root.native(f.archive) + "' > /dev/null";
    if (hash_tree) {
        hash += " && find '" + *tree + "' -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null";
    }
    for (auto _ : state) {
        // Each copy goes to a new folder, as each staging goes to a new transaction: nothing
        // is deleted between the iterations, so neither side pays for reusing freed inodes.
        const std::string copy = f.root.native("C:\\bench\\copy" + std::to_string(++f.next_id));
        const std::string command = hash + " && cp -r '" + *tree + "' '" + copy + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("openssl or cp failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(f.root.native(f.archive))));
}

// What staging must add to the plain tools: each written file flushed to disk, on as many threads
// as staging flushes on, after a copy of the tree (untimed) left its bytes to write.
void BM_FlushTreeCopyAlone(benchmark::State& state)
{
    constexpr std::size_t flush_threads = 8; // staging's own thread and seven more
    Fixture& f = swept_fixture();
    const auto tree = staged_tree(state, f);
    if (!tree)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string copy = f.root.native("C:\\bench\\flushed" + std::to_string(++f.next_id));
        if (std::system(("cp -r '" + *tree + "' '" + copy + "'").c_str()) != 0) {
            state.SkipWithError("cp failed");
            break;
        }
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(copy)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        state.ResumeTiming();
        std::atomic<std::size_t> next = 0;
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < flush_threads; ++t) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    const int fd = ::open(files[i].c_str(), O_WRONLY);
                    if (fd >= 0) {
                        ::fsync(fd);
                        ::close(fd);
                    }
                }
            });
        }
    }
}

void BM_OpensslArchiveAndTreePlusCopy(benchmark::State& state)
{
    run_plain_tools(state, true);
}
void BM_OpensslArchivePlusCopy(benchmark::State& state)
{
    run_plain_tools(state, false);
}

// Inflates every entry of the package on one thread, writing nothing: through zlib's streaming
// read, or each entry whole in one call (libdeflate) into a buffer of its declared size.
void inflate_archive(benchmark::State& state, bool whole)
{
    Fixture& f = fixture();
    vesk::Manifest manifest;
    manifest.version = "1.5.7";
    manifest.size = f.archive_size;
    manifest.sha256 = f.archive_sha256;
    auto archive = vesk::open_archive(f.archive, manifest);
    if (!archive) {
        state.SkipWithError(std::string(archive.error().text()).c_str());
        return;
    }
    std::vector<char> buffer(whole ? large_file_size : vesk::hash_buffer_size);
    std::uint64_t inflated = 0;
    for (auto _ : state) {
        for (const auto& [path, file] : archive->files) {
            bool read = false;
            if (whole) {
                read = archive->reader.read_whole(file.index, std::span<char>(buffer.data(), file.size));
            } else if (auto entry = archive->reader.open_entry(file.index)) {
                std::int64_t n = 1;
                while (n > 0)
                    n = entry->read(buffer.data(), buffer.size());
                read = n == 0;
            }
            if (!read) {
                state.SkipWithError("inflate");
                return;
            }
            inflated += file.size;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(inflated));
}

void BM_InflateArchiveToNull(benchmark::State& state)
{
    inflate_archive(state, false);
}
void BM_InflateArchiveWholeToNull(benchmark::State& state)
{
    inflate_archive(state, true);
}

} // namespace

BENCHMARK(BM_PreparePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpensslArchiveAndTreePlusCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpensslArchivePlusCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FlushTreeCopyAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InflateArchiveToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_InflateArchiveWholeToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    const RatioReporter& results = run_benchmarks(argc, argv);
    results.print_ratio("BM_PreparePackage/iterations:5/real_time",
                        {"BM_OpensslArchiveAndTreePlusCopy/iterations:5/real_time"}, 2.0);
    // The flushes are what staging must add to the plain tools; both shares bound its ratio.
    results.print_ratio("BM_PreparePackage/iterations:5/real_time",
                        {"BM_OpensslArchiveAndTreePlusCopy/iterations:5/real_time",
                         "BM_FlushTreeCopyAlone/iterations:5/real_time"},
                        0);
    results.print_ratio("BM_InflateArchiveToNull/iterations:5/real_time",
                        {"BM_OpensslArchiveAndTreePlusCopy/iterations:5/real_time"}, 0);
    results.print_ratio("BM_InflateArchiveWholeToNull/iterations:5/real_time",
                        {"BM_OpensslArchiveAndTreePlusCopy/iterations:5/real_time"}, 0);
    // libdeflate against zlib on the same entries, both on one thread.
    results.print_ratio("BM_InflateArchiveWholeToNull/iterations:5/real_time",
                        {"BM_InflateArchiveToNull/iterations:5/real_time"}, 1.0);
    return 0;
}

// The backup, the candidate build, the forward swap and the tree move on a 200 MB installation
// (four 49 MiB files and 1000 files of 4 KiB in 20 folders), each against the plain tools doing
// the same work in the same run: cp -a, openssl dgst -sha256 and mv.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "ratio_reporter.h"
#include "support/package_builder.h"
#include "support/temp_windows_root.h"
#include "vesk_update_backup.h"
#include "vesk_update_journal.h"
#include "vesk_update_swap.h"
#include "vesk_update_transaction.h"
#include "vesk_update_workspace.h"

namespace {

namespace fs = std::filesystem;
using vesk::Phase;

// Four files of 49 MiB make 196 MiB, and 1000 files of 4096 bytes add about 3.9 MiB, so nearly all
// the bytes are in the large files and nearly all the files are small.
constexpr std::size_t large_files = 4;
constexpr std::size_t large_file_size = 49u << 20;
constexpr std::size_t small_files = 1000;
constexpr std::size_t small_folders = 20;
constexpr std::size_t small_file_size = 4096;
constexpr char installation[] = "C:\\Program Files\\Tavrix";
constexpr char small_tree[] = "C:\\Program Files\\Small";

// Takes the low byte of a 64-bit xorshift state at each step, so equal seeds give equal bytes. The
// + 1 matters: a state of zero would stay zero through the shifts for good, and seed 0, which the
// small tree uses for its first item, starts at 1 instead.
std::string filler(std::size_t size, std::uint64_t seed)
{
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x);
    }
    return out;
}

// The shell's status decides: a command that fails throws with its own text, so a broken
// preparation stops the run instead of giving a wrong time.
void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error(command);
}

// The single quotes keep a path such as "Program Files" as one shell argument. The path itself
// must not contain a single quote.
std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Holds the directory and the locked transaction for one iteration. Members are destroyed in
// reverse order, so the transaction goes before the directory it lies in.
struct OpenTransaction {
    vesk::PrivateDirectory directory;
    vesk::Transaction transaction;
};

// The installation and a 20 MB tree on disk, made once for the whole run.
struct Fixture {
    Fixture()
    {
        root.make_directories(installation);
        root.make_directories("C:\\bench");
        vesk::test::PackageContent content;
        content["tavrix.exe"] = filler(large_file_size, 1);
        content["libtavrix.dll"] = filler(large_file_size, 2);
        // i is 2 and 3 here, so the seeds are 3 and 4, and the four large files all differ.
        for (std::size_t i = 2; i < large_files; ++i)
            content["data/large" + std::to_string(i) + ".bin"] = filler(large_file_size, i + 1);
        // 50 files per folder: i = 123 gives res/3/item123.dat. The seeds start at 100, clear of
        // those of the large files.
        for (std::size_t i = 0; i < small_files; ++i) {
            content["res/" + std::to_string(i % small_folders) + "/item" + std::to_string(i) + ".dat"] =
                filler(small_file_size, 100 + i);
        }
        for (const auto& [path, bytes] : content) {
            tree.files[path] = {bytes.size(), vesk::test::sha256_of(bytes)};
            // Records each parent folder of the file: for res/3/item123.dat the slashes give "res"
            // and then "res/3". A file at the top has no slash and adds none.
            for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
                tree.directories.insert(path.substr(0, slash));
        }
        // The text is made before the sums file gets its own entry in the tree, because a file
        // cannot list its own hash. The entry added next covers the finished text, and the loop
        // below writes it to disk with the rest.
        content["SHA256SUMS.txt"] = vesk::format_sums_text(tree);
        tree.files["SHA256SUMS.txt"] = {content["SHA256SUMS.txt"].size(),
                                        vesk::test::sha256_of(content["SHA256SUMS.txt"])};
        for (const auto& [path, bytes] : content) {
            const fs::path file = native(installation) + "/" + path;
            fs::create_directories(file.parent_path());
            // The temporary stream closes at the end of this statement, so the bytes have left its
            // buffer before later commands read the file.
            std::ofstream(file, std::ios::binary) << bytes;
        }
        // Sets the modes regardless of the umask. The capital X gives search permission to folders
        // without making plain data files executable.
        run("chmod -R u=rwX,go=rX " + quoted(native(installation)));
        root.make_directories(small_tree);
        // 16 777 216 bytes here and 4 096 000 in the small items make about 20.9 MB, a tenth of
        // the installation with nearly the same number of files.
        root.write_file(std::string(small_tree) + "\\large.bin", filler(16u << 20, 9));
        for (std::size_t i = 0; i < small_files; ++i)
            root.write_file(std::string(small_tree) + "\\item" + std::to_string(i) + ".dat", filler(4096, i));
        auto ws = vesk::create_or_open_private_directory("C:\\bench\\Updates");
        if (!ws)
            throw std::runtime_error("workspace");
        workspace.emplace(std::move(*ws));
    }

    std::string native(std::string_view path) const { return root.native(path); }
    // Returns a native path that this run has not used yet, such as one ending in copy7, but
    // creates nothing there. The counter is shared with transaction(), so numbers are skipped but
    // not repeated.
    std::string fresh(std::string_view name)
    {
        return native("C:\\bench\\" + std::string(name) + std::to_string(++next));
    }

    // Creates a transaction directory under a new id, locks it and walks its journal through the
    // given phases in order, so the caller gets a transaction standing in the last of them. Any
    // failure throws.
    OpenTransaction transaction(std::initializer_list<Phase> phases)
    {
        std::string id = std::to_string(++next);
        // Pads the number with zeros to 32 characters: 7 becomes 31 zeros and a 7.
        id = std::string(32 - id.size(), '0') + id;
        auto directory = vesk::create_transaction_directory(*workspace, id);
        if (!directory)
            throw std::runtime_error("transaction directory");
        vesk::Binding binding{
            id,      "Tavrix", std::string(installation) + "\\tavrix.exe", std::string(64, 'e'), "1.5.6",
            "1.5.7", true};
        auto locked = vesk::lock_transaction(directory->path(), binding);
        if (!locked)
            throw std::runtime_error("lock");
        for (const Phase phase : phases) {
            if (!vesk::journal_transition(*locked, phase))
                throw std::runtime_error("journal");
        }
        return {std::move(*directory), std::move(*locked)};
    }

    vesk::test::TempWindowsRoot root;
    vesk::ExpectedTree tree;
    std::optional<vesk::PrivateDirectory> workspace;
    int next = 0;
};

// Each row calls this before its loop, so the first one to run builds the trees outside its
// timing.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The full path to the phase is listed, not just its end, because transaction() journals each step
// in turn. As named constants, the lists keep their elements alive for the whole run.
const std::initializer_list<Phase> to_backing_up = {Phase::Prepared, Phase::Quiescing, Phase::BackingUp};
const std::initializer_list<Phase> to_activating = {Phase::Prepared, Phase::Quiescing, Phase::BackingUp,
                                                    Phase::Activating};

// Only builds the command. The zero-separated names let paths with spaces pass through xargs,
// which hands many files to one openssl process, so process starts stay few.
std::string hash_tree(const std::string& native_tree)
{
    return "find " + quoted(native_tree) + " -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null";
}

void BM_BackupInstallation(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // A new transaction for each iteration, made while the timer is stopped, so a backup never
        // finds the files of the one before.
        OpenTransaction t = f.transaction(to_backing_up);
        state.ResumeTiming();
        auto backup = vesk::backup_installation(installation, t.directory, t.transaction);
        if (!backup) {
            state.SkipWithError(std::string(backup.error().text()).c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
}

void BM_CpAPlusOpenssl(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new name each time: cp -a onto an existing folder would nest the copy inside it
        // instead of making the tree there.
        const std::string copy = f.fresh("copy");
        run("cp -a " + quoted(f.native(installation)) + " " + quoted(copy) + " && " + hash_tree(copy));
    }
}

void BM_BuildCandidateTree(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        OpenTransaction t = f.transaction(to_activating);
        // The folder is created first and then filled through "/.", which copies the
        // installation's contents into it and not the installation folder itself.
        auto staged = vesk::create_private_subdirectory(t.directory.path() + "\\staged");
        if (!staged)
            throw std::runtime_error("staged");
        // Links to the installation's files: the staged tree holds the same bytes.
        run("cp -al " + quoted(f.native(installation)) + "/. " + quoted(f.native(staged->path())));
        // The version and the 64-character value repeat those that transaction() put into the
        // binding, so the package and the transaction describe the same update.
        vesk::StagedPackage package{std::move(*staged), f.tree, "1.5.7", std::string(64, 'e')};
        auto plan = vesk::plan_tree_swap(t.transaction);
        if (!plan)
            throw std::runtime_error("plan");
        state.ResumeTiming();
        auto built = vesk::build_candidate_tree(*plan, t.transaction, package);
        if (!built) {
            state.SkipWithError(std::string(built.error().text()).c_str());
            break;
        }
    }
}

// The copy, and the four passes that read the tree: the staged tree verified, the copy hashed,
// the candidate verified before and after it is opened to readers.
void BM_CpAPlusFourOpenssl(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const std::string copy = f.fresh("copy");
        run("cp -a " + quoted(f.native(installation)) + " " + quoted(copy) + " && " + hash_tree(copy) +
            " && " + hash_tree(copy) + " && " + hash_tree(copy) + " && " + hash_tree(copy));
    }
}

void BM_SwapTreesForward(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        OpenTransaction t = f.transaction(to_activating);
        auto plan = vesk::plan_tree_swap(t.transaction);
        if (!plan)
            throw std::runtime_error("plan");
        // Hard links give a complete candidate tree without writing 200 MB. The forward swap then
        // works on two trees of equal content, which is why f.tree appears twice in the next line.
        run("cp -al " + quoted(f.native(installation)) + " " + quoted(f.native(plan->candidate)));
        const vesk::SwapTrees trees{f.tree, plan->binding, "", f.tree};
        state.ResumeTiming();
        auto swapped = vesk::swap_trees_forward(*plan, t.transaction, trees);
        // Stopped right after the swap, so neither the check nor the clearing up below is
        // measured.
        state.PauseTiming();
        if (!swapped) {
            state.SkipWithError(std::string(swapped.error().text()).c_str());
            break;
        }
        // After the swap the candidate stands at the installation's path, ready for the next
        // iteration. The old tree is moved away, which leaves plan->previous free again.
        fs::rename(f.native(plan->previous), f.fresh("previous"));
        // The timer has to run again before the iteration ends, because the next one begins with
        // PauseTiming(), which expects a running timer.
        state.ResumeTiming();
    }
}

// The same work with plain tools: both trees hashed, the installation moved aside and the
// candidate moved into its place. The installation therefore exists again after each iteration,
// with the same bytes.
void BM_OpensslBothTreesPlusTwoMv(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string install = f.native(installation);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string candidate = f.fresh("candidate");
        const std::string previous = f.fresh("previous");
        run("cp -al " + quoted(install) + " " + quoted(candidate));
        state.ResumeTiming();
        run(hash_tree(install) + " && " + hash_tree(candidate) + " && mv " + quoted(install) + " " +
            quoted(previous) + " && mv " + quoted(candidate) + " " + quoted(install));
    }
}

void BM_MoveTree(benchmark::State& state)
{
    Fixture& f = fixture();
    // The argument only selects the tree: 200 takes the installation, any other value the small
    // tree.
    const std::string from = state.range(0) == 200 ? installation : small_tree;
    // The target is a sibling in the same parent folder, so the move stays on one file system.
    const std::string to = from + ".moved";
    for (auto _ : state) {
        auto moved = vesk::move_tree(from, to);
        state.PauseTiming();
        if (!moved) {
            state.SkipWithError(std::string(moved.error().text()).c_str());
            break;
        }
        // Moves the tree back while the timer is stopped, so the next iteration finds it at its
        // old path and later users of the fixture still have it.
        fs::rename(f.native(to), f.native(from));
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_BackupInstallation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpAPlusOpenssl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BuildCandidateTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpAPlusFourOpenssl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SwapTreesForward)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslBothTreesPlusTwoMv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The argument comes before the iteration count in the reported name, as in
// BM_MoveTree/200/iterations:20/real_time, so main spells these names out instead of using its
// helper.
BENCHMARK(BM_MoveTree)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20);

int main(int argc, char** argv)
{
    const RatioReporter& r = run_benchmarks(argc, argv);
    // Rebuilds the reported name of a row without arguments: BM_BackupInstallation and 3 give
    // BM_BackupInstallation/iterations:3/real_time. The count must equal the one given at
    // registration.
    const auto name = [](const char* bench, int iterations) {
        return std::string(bench) + "/iterations:" + std::to_string(iterations) + "/real_time";
    };
    r.print_ratio(name("BM_BackupInstallation", 3), {name("BM_CpAPlusOpenssl", 3)}, 2.0);
    r.print_ratio(name("BM_BuildCandidateTree", 3), {name("BM_CpAPlusFourOpenssl", 3)}, 2.0);
    r.print_ratio(name("BM_SwapTreesForward", 3), {name("BM_OpensslBothTreesPlusTwoMv", 3)}, 1.5);
    // Here the large tree is set against the small one and not against a tool, which shows how far
    // the cost of a move depends on the size of the tree.
    r.print_ratio("BM_MoveTree/200/iterations:20/real_time", {"BM_MoveTree/20/iterations:20/real_time"}, 1.5);
    return 0;
}

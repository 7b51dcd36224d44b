// An update, and an update rolled back, each recorded and then cut by a power loss after each
// operation that can change what the disk keeps: the disk is rebuilt as the loss leaves it (a
// file's data up to its last flush, an entry once its folder was flushed), the stand-in machine
// booted, and whatever the point, the installation ends exactly as the old tree or the new one
// with its host running, the journal final, the receipt in step with it, no boot task left, and
// the next update goes on.
#include "platform/service_control_store.h"
#include "platform/test_hooks.h"
#include "support/file_bytes.h"
#include "support/power_loss.h"
#include "support/temp_windows_root.h"
#include "support/update_stage.h"
#include "vesk_update_sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vesk {
namespace {

namespace fs = std::filesystem;

// The points of each recorded run. A change in the helper's flushes or moves changes them: the
// replay test then names the new count.
constexpr std::size_t update_points = 79;
constexpr std::size_t rollback_points = 93;

struct Row {
    bool unhealthy; // the new host never passes its health check: a rollback
    std::size_t point;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << (row.unhealthy ? "rollback" : "update") << " point " << row.point;
}

std::vector<Row> rows(bool unhealthy, std::size_t count) {
    std::vector<Row> all;
    for (std::size_t i = 0; i < count; ++i)
        all.push_back({unhealthy, i});
    return all;
}

std::string expected_result(bool unhealthy) {
    return unhealthy ? "Update result: RolledBack { cause: \"health-timeout\" }\n"
                     : "Update result: Committed\n";
}

// A recorded update, made once per build of the programs it ran and shared by every process of
// the scenario: kept below the build folder under a key of those programs' identities, recorded by
// the first process to take the scenario's lock while the others wait, then read by all. It holds
// the drive's copy from before the run, the log, the drive and the service store the run left, and
// what the run printed.
class SharedRun {
public:
    static const SharedRun& get(bool unhealthy) {
        static std::map<bool, std::unique_ptr<SharedRun>> runs;
        auto& run = runs[unhealthy];
        if (!run)
            run.reset(new SharedRun(unhealthy));
        return *run;
    }

    const test::DiskRecording& disk() const { return *m_disk; }
    std::string before() const { return m_folder + "/before"; }
    std::string left() const { return m_folder + "/left"; }
    std::string store() const { return m_folder + "/store"; }
    int exit_code() const { return std::stoi(test::read_file(m_folder + "/exit")); }
    std::string err() const { return test::read_file(m_folder + "/err"); }
    std::string copy_err() const { return test::read_file(m_folder + "/copy-err"); }

private:
    explicit SharedRun(bool unhealthy) {
        const std::string scenario = unhealthy ? "rollback" : "update";
        const fs::path cache = VESKARA_POWER_LOSS_CACHE;
        fs::create_directories(cache);
        m_folder = (cache / (scenario + "-" + key())).string();
        const Lock lock((cache / (scenario + ".lock")).string());
        // A failed run is kept for the rows of its ctest run only: they fail at once, a new run
        // records again.
        const std::string failed = m_folder + "/failed-for";
        if (fs::exists(failed) && test::read_file(failed) != parent_identity())
            fs::remove_all(m_folder);
        if (!fs::exists(m_folder)) {
            for (const auto& entry : fs::directory_iterator(cache)) {
                if (entry.path().filename().string().starts_with(scenario + "-"))
                    fs::remove_all(entry.path());
            }
            record(unhealthy, m_folder + ".partial");
            fs::rename(m_folder + ".partial", m_folder);
        }
        m_disk.emplace(m_folder + "/recording", test::read_file(m_folder + "/drive"));
    }

    class Lock {
    public:
        explicit Lock(const std::string& path)
            : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
            if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
                throw std::runtime_error("cannot lock " + path);
        }
        ~Lock() { ::close(m_fd); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int m_fd;
    };

    // The parent process (ctest, for a ctest run) by its id and start time.
    static std::string parent_identity() {
        const std::string pid = std::to_string(::getppid());
        const std::string stat = test::read_file("/proc/" + pid + "/stat");
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22; ++i) // the start time is the 22nd field
            fields >> field;
        return pid + " " + field;
    }

    // Sizes and times of the programs the recording ran: a rebuilt one is recorded anew.
    static std::string key() {
        std::string identity;
        for (const char* program : {"/proc/self/exe", VESKARA_HELPER_TESTING_BINARY, VESKARA_TEST_HOST_IMAGE,
                                    VESKARA_TEST_SCHTASKS_IMAGE}) {
            struct stat st {};
            if (::stat(program, &st) != 0)
                throw std::runtime_error(std::string("cannot look at ") + program);
            identity += std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + "\n";
        }
        return sha256_hex(identity).substr(0, 16);
    }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    static void record(bool unhealthy, const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder + "/recording");
        test::UpdateStage stage;
        const auto healthy = stage.write_package("healthy", "1.5.6", "1.5.6");
        const auto package = unhealthy ? stage.write_package("unhealthy", "1.5.6", "1.5.7") : healthy;
        const std::string drive = stage.root().root() + "/C";
        test::copy_drive(drive, folder + "/before");
        const auto result =
            stage.update(package, {{platform::test_recording_variable, folder + "/recording"}});
        stage.end_processes();
        test::copy_drive(drive, folder + "/left");
        test::copy_drive(*platform::service_store_folder(), folder + "/store");
        write(folder + "/drive", drive);
        write(folder + "/exit", std::to_string(result.exit_code));
        write(folder + "/err", result.err);
        write(folder + "/copy-err", stage.copy_err());
        if (result.exit_code != 0 || stage.copy_err() != expected_result(unhealthy))
            write(folder + "/failed-for", parent_identity());
    }

    std::string m_folder;
    std::optional<test::DiskRecording> m_disk;
};

// A fresh stand-in machine whose drive and service store become those a power loss in the shared
// run leaves.
class PowerLoss : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        run_ = &SharedRun::get(GetParam().unhealthy);
        stage_.emplace();
        healthy_ = stage_->write_package("healthy", "1.5.6", "1.5.6");
    }
    const SharedRun* run_ = nullptr;
    std::optional<test::UpdateStage> stage_;
    test::StagedFiles healthy_;
};

TEST_P(PowerLoss, LeavesTheOldOrTheNewInstallationAndUpdatesGoOn) {
    const Row& row = GetParam();
    test::UpdateStage& stage = *stage_;
    ASSERT_EQ(run_->exit_code(), 0) << run_->err();
    const auto points = run_->disk().points();
    ASSERT_LT(row.point, points.size());
    const std::size_t count = points[row.point];
    SCOPED_TRACE("power lost after operation " + std::to_string(count) + ": " +
                 run_->disk().describe(count - 1));

    stage.end_processes();
    run_->disk().materialise(run_->before(), stage.root().root() + "/C", count, false);
    const std::string store = *platform::service_store_folder();
    fs::remove_all(store);
    test::copy_drive(run_->store(), store);
    const auto ids = stage.transactions();
    ASSERT_LE(ids.size(), 1u);
    const auto tasks_before = stage.tasks();
    const auto codes = stage.boot();
    EXPECT_EQ(codes.size(), tasks_before.size()) << stage.boot_err();

    const auto& healthy = healthy_;
    // No journal, or Prepared and never launched: nothing touched the installation, nothing waits.
    const auto found = ids.empty() ? std::nullopt : stage.journal(ids[0]);
    const Phase phase = found ? found->phase : Phase::Prepared;
    const bool launched = phase != Phase::Prepared;
    if (!launched)
        EXPECT_EQ(tasks_before, std::vector<std::string>{});
    else if (tasks_before.empty() && !is_final_phase(phase))
        test::expect_recovery_by_hand(stage, ids[0], healthy);
    const auto record = launched ? stage.journal(ids[0]) : std::nullopt;

    bool committed = false;
    if (record) {
        EXPECT_TRUE(record->phase == Phase::Committed || record->phase == Phase::RolledBack)
            << phase_word(record->phase);
        EXPECT_TRUE(stage.receipt_matches(*record));
        committed = record->phase == Phase::Committed;
    }
    EXPECT_TRUE(test::same_tree(stage.installation(), committed ? healthy.tree : stage.old_tree()));
    EXPECT_TRUE(stage.host_running());
    EXPECT_EQ(stage.tasks(), std::vector<std::string>{});

    // The next update is admitted: prepared (the crash matrix runs it to the end).
    const auto next = committed
                          ? stage.write_package("next", "1.5.7", "1.5.7", VESKARA_HELPER_TESTING_157_BINARY)
                          : healthy;
    const auto prepared = stage.helper({"--prepare", next.envelope, next.archive});
    EXPECT_EQ(prepared.exit_code, 0) << prepared.err;
}

INSTANTIATE_TEST_SUITE_P(Update, PowerLoss, ::testing::ValuesIn(rows(false, update_points)),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return "AfterPoint" + std::to_string(info.param.point);
                         });
INSTANTIATE_TEST_SUITE_P(Rollback, PowerLoss, ::testing::ValuesIn(rows(true, rollback_points)),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return "AfterPoint" + std::to_string(info.param.point);
                         });

// The recording is whole: replayed in full it gives the disk the run left, file by file with modes
// and descriptors; and it has as many points as the matrix has rows.
class Recording : public ::testing::TestWithParam<bool> {};

TEST_P(Recording, ReplayedInFullGivesTheDiskTheRunLeft) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs an elevated process";
    const SharedRun& run = SharedRun::get(GetParam());
    ASSERT_EQ(run.exit_code(), 0) << run.err();
    EXPECT_EQ(run.copy_err(), expected_result(GetParam()));
    EXPECT_EQ(run.disk().points().size(), GetParam() ? rollback_points : update_points);
    const test::TempWindowsRoot root;
    const std::string drive = root.root() + "/C";
    run.disk().materialise(run.before(), drive, run.disk().size(), true);
    const auto replayed = test::describe_drive(drive);
    const auto left = test::describe_drive(run.left());
    std::vector<std::string> only_replayed, only_left;
    std::set_difference(replayed.begin(), replayed.end(), left.begin(), left.end(),
                        std::back_inserter(only_replayed));
    std::set_difference(left.begin(), left.end(), replayed.begin(), replayed.end(),
                        std::back_inserter(only_left));
    EXPECT_EQ(only_replayed, std::vector<std::string>{});
    EXPECT_EQ(only_left, std::vector<std::string>{});
    EXPECT_GT(replayed.size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(Runs, Recording, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Rollback" : "Update";
                         });

} // namespace
} // namespace vesk

// An update, and an update rolled back, each recorded and then cut by a power loss after each
// operation that can change what the disk keeps: the disk is rebuilt as the loss leaves it (a
// file's data up to its last flush, an entry once its folder was flushed), the stand-in machine
// booted, and whatever the point, the installation ends exactly as the old tree or the new one
// with its host running, the journal final, the receipt in step with it, no boot task left, and
// the next update goes on.
#include "platform/test_hooks.h"
#include "support/power_loss.h"
#include "support/update_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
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

// A stand-in machine with a recorded update and the drive's copy from before it.
class RecordedUpdate {
public:
    explicit RecordedUpdate(bool unhealthy)
        : m_healthy(m_stage.write_package("healthy", "1.5.6", "1.5.6")),
          m_package(unhealthy ? m_stage.write_package("unhealthy", "1.5.6", "1.5.7") : m_healthy) {
        const std::string root = m_stage.root().root();
        m_before = root + "/before";
        m_recording = root + "/recording";
        test::copy_drive(root + "/C", m_before);
        fs::create_directory(m_recording);
        m_result = m_stage.update(m_package, {{platform::test_recording_variable, m_recording}});
        m_disk.emplace(m_recording, root + "/C");
    }

    test::UpdateStage& stage() { return m_stage; }
    const test::StagedFiles& healthy() const { return m_healthy; }
    const test::ProgramResult& result() const { return m_result; }
    const test::DiskRecording& disk() const { return *m_disk; }
    const std::string& before() const { return m_before; }

private:
    test::UpdateStage m_stage;
    test::StagedFiles m_healthy;
    test::StagedFiles m_package;
    std::string m_before;
    std::string m_recording;
    test::ProgramResult m_result;
    std::optional<test::DiskRecording> m_disk;
};

class PowerLoss : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        run_.emplace(GetParam().unhealthy);
    }
    std::optional<RecordedUpdate> run_;
};

TEST_P(PowerLoss, LeavesTheOldOrTheNewInstallationAndUpdatesGoOn) {
    const Row& row = GetParam();
    test::UpdateStage& stage = run_->stage();
    ASSERT_EQ(run_->result().exit_code, 0) << run_->result().err;
    const auto points = run_->disk().points();
    ASSERT_LT(row.point, points.size());
    const std::size_t count = points[row.point];
    SCOPED_TRACE("power lost after operation " + std::to_string(count) + ": " +
                 run_->disk().describe(count - 1));

    stage.end_processes();
    run_->disk().materialise(run_->before(), count, false);
    const auto ids = stage.transactions();
    ASSERT_LE(ids.size(), 1u);
    const auto tasks_before = stage.tasks();
    const auto codes = stage.boot();
    EXPECT_EQ(codes.size(), tasks_before.size()) << stage.boot_err();

    const auto& healthy = run_->healthy();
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
    RecordedUpdate run(GetParam());
    ASSERT_EQ(run.result().exit_code, 0) << run.result().err;
    EXPECT_EQ(run.stage().copy_err(), GetParam() ? "Update result: RolledBack { cause: \"health-timeout\" }\n"
                                                 : "Update result: Committed\n");
    EXPECT_EQ(run.disk().points().size(), GetParam() ? rollback_points : update_points);
    run.stage().end_processes();
    const std::string root = run.stage().root().root();
    test::copy_drive(root + "/C", root + "/left");
    run.disk().materialise(run.before(), run.disk().size(), true);
    const auto replayed = test::describe_drive(root + "/C");
    const auto left = test::describe_drive(root + "/left");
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

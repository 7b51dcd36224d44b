// An update killed at each of its crash points, then the stand-in machine booted: whatever the
// point, the installation ends exactly as the old tree or the new one with its host running,
// the journal final, the receipt in step with it, no boot task left, and the next update goes on.
#include "support/tray_process.h"
#include "support/update_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

namespace vesk {
namespace {

// Each row drives one run of the test: the update is killed at crash, the machine is booted once
// or twice, and the result is held against end. The rows are filled by position, so a field added
// or moved in the middle shifts the values of the rows that go past it, while one added at the end
// with a default leaves them as they are.
struct CrashRow {
    const char* name;
    const char* crash;                // in the update (the launch or the helper copy)
    Phase end;                        // Committed or RolledBack
    bool unhealthy = false;           // the new host never passes its health check: a rollback
    const char* boot_crash = nullptr; // in the first boot's recovery, which makes a second boot
    bool tray = false;                // a host process outside the service, for the closing
    bool by_hand = false;             // no boot task exists yet: recovered by hand
};

// Found by GoogleTest through the namespace of CrashRow; without it a failing row would be printed
// as raw bytes.
void PrintTo(const CrashRow& row, std::ostream* out) {
    *out << row.name;
}

constexpr Phase rolled_back = Phase::RolledBack;
constexpr Phase committed = Phase::Committed;

// The turning point is the replacement of the journal by its Committed record: killed before it,
// the update is rolled back, killed after it, the update stands. A point inside a rollback needs
// unhealthy, or the run would never reach it. BetweenTheBackMovesOfTheRecovery, for example, dies
// with Verifying written, its first boot dies between the moves back, and the second boot must
// still end in RolledBack.
const CrashRow rows[] = {
    {"BackingUpWrite", "journal-BackingUp-before-replace", rolled_back},
    {"BackingUpWritten", "journal-BackingUp-written", rolled_back},
    {"ActivatingWrite", "journal-Activating-before-replace", rolled_back},
    {"ActivatingWritten", "journal-Activating-written", rolled_back},
    {"VerifyingWrite", "journal-Verifying-before-replace", rolled_back},
    {"VerifyingWritten", "journal-Verifying-written", rolled_back},
    {"CommittedWrite", "journal-Committed-before-replace", rolled_back},
    {"CommittedWrittenBeforeItsReceipt", "journal-Committed-written", committed},
    {"RollingBackWrite", "journal-RollingBack-before-replace", rolled_back, true},
    {"RollingBackWritten", "journal-RollingBack-written", rolled_back, true},
    {"RolledBackWrite", "journal-RolledBack-before-replace", rolled_back, true},
    {"RolledBackWritten", "journal-RolledBack-written", rolled_back, true},
    {"AfterTheStop", "apply-after-stop", rolled_back},
    {"MidClosing", "closing-after-shutdown", rolled_back, false, nullptr, true},
    {"MidBackup", "backup-before-index", rolled_back},
    {"MidCandidate", "candidate-after-file", rolled_back},
    {"BetweenTheForwardMoves", "swap-forward-between-moves", rolled_back},
    {"AfterTheNewHostsStart", "apply-after-host-start", rolled_back},
    {"BetweenTheBackMovesOfTheRollback", "swap-back-between-moves", rolled_back, true},
    {"BetweenTheBackMovesOfTheRecovery", "journal-Verifying-written", rolled_back, false,
     "swap-back-between-moves"},
    {"RecoveryAfterItsRollingBack", "apply-after-host-start", rolled_back, false,
     "journal-RollingBack-written"},
    {"RecoveryBeforeItsRolledBack", "journal-Activating-written", rolled_back, false,
     "journal-RolledBack-before-replace"},
    {"CommittedReceiptWrittenNotMoved", "receipt-Committed-before-move", committed},
    {"BeforeTheTasksRemoval", "recovery-task-before-removal", committed},
    {"LaunchAfterItsReceipt", "launch-after-receipt", rolled_back},
    {"LaunchBetweenTaskAndMarker", "recovery-task-before-marker", rolled_back},
    {"LaunchBetweenQuiescingAndTheTask", "journal-Quiescing-written", rolled_back, false, nullptr, false,
     true},
};

// True for the points that kill the launch itself, before a helper copy has run to an exit. A new
// row with such a point must be listed here too, or the test expects the kill in the wrong
// process.
bool in_launch(const CrashRow& row) {
    // The view makes the comparisons below go by text, not by pointer.
    const std::string_view crash = row.crash;
    return crash == "launch-after-receipt" || crash == "recovery-task-before-marker" ||
           crash == "journal-Quiescing-written";
}

class CrashMatrix : public ::testing::TestWithParam<CrashRow> {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        stage_.emplace();
    }
    // Filled by SetUp after the privilege check, so a skipped run builds no stage; the test body
    // may dereference it because GoogleTest does not run the body after a skip in SetUp.
    std::optional<test::UpdateStage> stage_;
};

TEST_P(CrashMatrix, LeavesTheOldOrTheNewInstallationAndUpdatesGoOn) {
    const CrashRow& row = GetParam();
    test::UpdateStage& stage = *stage_;
    // Written for unhealthy rows too, as the recovery by hand and the follow-up update at the end
    // take it.
    const auto healthy = stage.write_package("healthy", "1.5.6", "1.5.6");
    const auto package = row.unhealthy ? stage.write_package("unhealthy", "1.5.6", "1.5.7") : healthy;
    std::optional<test::TrayProcess> tray;
    if (row.tray)
        tray.emplace(stage.root(), stage.host().executable());

    const auto updated = stage.update(package, {{"VESKARA_TEST_CRASH_POINT", row.crash}});
    // The exit codes prove that the crash point was reached. Without them a misspelled point in a
    // row that ends in Committed could pass on an update that simply ran through.
    if (in_launch(row)) {
        EXPECT_EQ(updated.exit_code, -1) << "the launch was not killed: " << updated.err;
        EXPECT_EQ(stage.copy_exit(), std::nullopt);
    } else {
        EXPECT_EQ(updated.exit_code, 0) << updated.err;
        EXPECT_EQ(stage.copy_exit(), -1) << "the copy was not killed: " << stage.copy_err();
    }
    const auto ids = stage.transactions();
    // Must stop the test on failure, since ids[0] is read next.
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = ids[0];

    if (row.boot_crash) {
        const auto first = stage.boot(row.boot_crash);
        // Exactly one recovery ran and was killed, so the boot task has to outlive this crash for
        // the next boot to find it.
        EXPECT_EQ(first, std::vector<int>{-1}) << "the boot's recovery was not killed";
    }
    // No crash point this time, so the recovery can finish. Just the number of codes is checked;
    // whether it worked is judged by the state below.
    const auto codes = stage.boot();
    if (row.by_hand) {
        EXPECT_TRUE(codes.empty());
        test::expect_recovery_by_hand(stage, id, healthy);
    } else {
        EXPECT_EQ(codes.size(), 1u);
    }

    const auto record = stage.journal(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(phase_word(record->phase), phase_word(row.end));
    // Comparing with the healthy tree is right for a committed row because no unhealthy row in the
    // table ends in Committed.
    EXPECT_TRUE(
        test::same_tree(stage.installation(), row.end == committed ? healthy.tree : stage.old_tree()));
    EXPECT_TRUE(stage.host_running());
    EXPECT_TRUE(stage.receipt_matches(*record));
    EXPECT_EQ(stage.tasks(), std::vector<std::string>{});

    test::expect_updates_go_on(stage, row.end == committed, healthy);
}

INSTANTIATE_TEST_SUITE_P(CrashPoints, CrashMatrix, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<CrashRow>& info) {
                             // Becomes part of the test's name, so a row's name must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vesk

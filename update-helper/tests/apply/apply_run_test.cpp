// Outcomes of the helper copy's apply run and of the recovery on a stand-in machine: a new host
// that fails its check, a rollback whose swap back fails, workers that cannot be joined, an old
// host that is unhealthy, and an apply entry refused for a transaction that needs nothing.
#include "platform/processes.h"
#include "platform/service_control_store.h"
#include "support/update_stage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace vesk {
namespace {

// Gives each test a fresh stage and a healthy package. The stage is optional so that a skipped
// test never builds one and a test with several rows can replace it.
class ApplyRun : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, so tests may use stage_ without checking it.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        stage_.emplace();
        healthy_ = stage_->write_package("healthy", "1.5.6", "1.5.6");
    }

    // The one transaction's journal.
    JournalRecord journal() {
        // Reports a missing or second transaction without stopping; the empty record returned when
        // there is none lets the caller's own comparisons go on.
        const auto ids = stage_->transactions();
        EXPECT_EQ(ids.size(), 1u);
        const auto record = ids.empty() ? std::nullopt : stage_->journal(ids[0]);
        EXPECT_TRUE(record);
        return record.value_or(JournalRecord{});
    }
    std::string id() { return journal().binding.transaction_id; }

    // The old tree runs again, recorded as RolledBack, its receipt published and the task gone.
    void expect_rolled_back() {
        // Needs a finished rollback: a test whose run ends in another phase must boot the stage
        // first.
        const JournalRecord record = journal();
        EXPECT_EQ(phase_word(record.phase), "RolledBack");
        EXPECT_TRUE(stage_->receipt_matches(record));
        EXPECT_EQ(stage_->installation(), stage_->old_tree());
        EXPECT_TRUE(stage_->host_running());
        EXPECT_EQ(stage_->tasks(), std::vector<std::string>{});
    }

    std::optional<test::UpdateStage> stage_;
    test::StagedFiles healthy_;
};

// The new host's worker ends once its answer has been read: its final comparison fails.
constexpr char failing_new_host[] = "worker-exit-on-close";

// The whole error text is compared, so the cause has to be the health check's word and no other
// line may appear.
TEST_F(ApplyRun, ANewHostThatFailsItsCheckIsRolledBackWithTheCheckWord) {
    stage_->host().set_health_modes(failing_new_host); // only for the host started next: the new one
    stage_->update(healthy_);
    EXPECT_EQ(stage_->copy_err(), "Update result: RolledBack { cause: \"health-process-exited\" }\n");
    EXPECT_EQ(stage_->copy_exit(), 4);
    expect_rolled_back();
}

// Two failures in one run: the new host fails its check, then the move that the rollback needs is
// denied.
TEST_F(ApplyRun, ARollbackWhoseSwapBackFailsIsLeftForRecoveryWithItsTask) {
    stage_->host().set_health_modes(failing_new_host);
    // The fault is handed to this update alone. The boot below gets none, so the same move can
    // succeed there.
    stage_->update(healthy_, {{"VESKARA_TEST_FAULTS", "move|*\\Tavrix.vxn-*-failed|access-denied"}});
    // The first failure stays the cause, and the one met while rolling back is reported beside it.
    EXPECT_EQ(stage_->copy_err(),
              "Update result: RecoveryRequired { cause: \"health-process-exited\", rollback: "
              "Some(\"swap-tree-move\"), journal: true }\n");
    EXPECT_EQ(stage_->copy_exit(), 4);
    const JournalRecord record = journal();
    EXPECT_EQ(phase_word(record.phase), "RecoveryRequired");
    EXPECT_TRUE(stage_->receipt_matches(record));
    // The task has to survive, as it is what lets the boot resume the rollback.
    EXPECT_EQ(stage_->tasks().size(), 1u);

    // The boot finishes the rollback from where the journal says it began.
    stage_->host().set_health_modes("");
    // Exactly one result is expected, matching the one task, and it must be 0.
    EXPECT_EQ(stage_->boot(), std::vector<int>{0});
    // The recovery names its own cause, not the health word of the run before it.
    EXPECT_EQ(stage_->boot_err(), "Update recovery result: RolledBack { cause: \"interrupted\" }\n");
    expect_rolled_back();
}

// Breaks off the update just after Activating is journalled, lets a first recovery fail, and then
// expects a second one to finish from the recorded origin.
TEST_F(ApplyRun, ARecoveryWhoseSwapBackFailsIsRecordedAndTheNextOneStartsFromActivatingAgain) {
    stage_->update(healthy_, {{"VESKARA_TEST_CRASH_POINT", "journal-Activating-written"}});
    // Asserted, because the rest means nothing unless the copy really broke off at the crash
    // point.
    ASSERT_EQ(stage_->copy_exit(), -1);
    // Denies opening a file of the installation, which makes the first recovery fail.
    const std::string blocked = "open|*\\Tavrix\\libtavrix.dll|access-denied";
    EXPECT_EQ(stage_->boot({}, {{"VESKARA_TEST_FAULTS", blocked}}), std::vector<int>{4});
    const std::string line = stage_->boot_err();
    // Start and end are compared separately, leaving open which word the rollback reports.
    EXPECT_TRUE(line.starts_with(
        "Update recovery result: RecoveryRequired { cause: \"interrupted\", rollback: Some("))
        << line;
    EXPECT_TRUE(line.ends_with("), journal: false }\n")) << line;
    const JournalRecord record = journal();
    EXPECT_EQ(phase_word(record.phase), "RecoveryRequired");
    // The phase itself now reads RecoveryRequired, so the point to resume from survives just in
    // this field. Asserted before it is dereferenced.
    ASSERT_TRUE(record.rollback_origin);
    EXPECT_EQ(phase_word(*record.rollback_origin), "Activating");
    EXPECT_EQ(stage_->tasks().size(), 1u);

    // The same recovery without the fault: it must succeed although an earlier attempt already
    // changed the journal.
    EXPECT_EQ(stage_->boot(), std::vector<int>{0});
    expect_rolled_back();
}

// One row for each worker made to fail. The later the worker, the further the journal has come,
// and the outcome follows from that: the entry is rejected, the next one rolled back at once, the
// last two left for recovery.
TEST_F(ApplyRun, WorkersThatCannotBeJoinedAreRecoveredOrLeftToTheBootTask) {
    const struct {
        const char* worker;
        const char* outcome;
        const char* phase; // the journal's after the run
    } rows[] = {
        {"apply-entry", "Rejected(\"apply-worker\")", "Quiescing"},
        {"apply-worker", "RolledBack { cause: \"apply-worker\" }", "RolledBack"},
        {"apply-activate", "RecoveryRequired { cause: \"apply-worker\", rollback: None, journal: true }",
         "BackingUp"},
        {"apply-commit", "RecoveryRequired { cause: \"apply-worker\", rollback: None, journal: true }",
         "Verifying"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.worker);
        // Each row needs a machine of its own, because journal() expects a single transaction. The
        // package is written again since it belonged to the stage just replaced.
        stage_.emplace();
        healthy_ = stage_->write_package("healthy", "1.5.6", "1.5.6");
        stage_->update(healthy_, {{"VESKARA_TEST_FAILING_WORKER", row.worker}});
        EXPECT_EQ(stage_->copy_err(), std::string("Update result: ") + row.outcome + "\n");
        EXPECT_EQ(stage_->copy_exit(), 4);
        EXPECT_EQ(phase_word(journal().phase), row.phase);
        // Only the apply-worker row has rolled back by itself; the other three, including the
        // rejected one left in Quiescing, need the boot. The string_view makes this compare text,
        // not pointers.
        if (std::string_view(row.phase) != "RolledBack")
            stage_->boot();
        expect_rolled_back();
    }
}

// No transaction is prepared; the id merely has the usual 32 digits, and the expected text speaks
// of the worker alone.
TEST_F(ApplyRun, ARecoveryWorkerThatCannotBeJoinedIsReported) {
    const auto result =
        stage_->helper({"--recover", std::string(32, '0')}, {{"VESKARA_TEST_FAILING_WORKER", "recover"}});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, "Recovery worker failed\n");
}

// Preparing and launching are separate steps here so that the host can be made silent in between.
TEST_F(ApplyRun, AnUnhealthyOldHostIsNotStoppedAndTheRecoveryKeepsItsWord) {
    const auto prepared = stage_->helper({"--prepare", healthy_.envelope, healthy_.archive});
    ASSERT_EQ(prepared.exit_code, 0) << prepared.err;
    // The output of --prepare begins with the transaction id, 32 characters long.
    const std::string id = prepared.out.substr(0, 32);
    // The host that the copy finds no longer answers.
    stage_->host().set_health_modes("silent");
    // A health mode applies to the host started next, so the service is restarted to take it on.
    stage_->host().stop_service();
    stage_->host().start_service();
    // Read after the restart, so finding the same number at the end shows that the update left
    // this process running.
    const std::uint32_t pid = stage_->host().service_pid();
    const auto launched = stage_->run_and_wait({"--launch", id});
    // The launch succeeds even though the update is rolled back; that outcome appears in the
    // copy's own output.
    EXPECT_EQ(launched.exit_code, 0) << launched.err;
    EXPECT_EQ(stage_->copy_err(), "Update result: RolledBack { cause: \"health-timeout\" }\n");
    EXPECT_EQ(stage_->host().service_pid(), pid) << "the old host was stopped";
    expect_rolled_back();
}

TEST_F(ApplyRun, AnApplyEntryRefusedForATransactionThatNeedsNothingIsRejectedWithItsWord) {
    const auto prepared = stage_->helper({"--prepare", healthy_.envelope, healthy_.archive});
    ASSERT_EQ(prepared.exit_code, 0) << prepared.err;
    const std::string id = prepared.out.substr(0, 32);
    const pid_t parent = ::fork();
    // Leaves without running the test process's exit handlers or flushing its copied buffers a
    // second time.
    if (parent == 0)
        ::_exit(0);
    // Must come before waitpid: until it is reaped, the exited child keeps its process id and
    // start time. Afterwards the copy is given a parent that is already gone.
    const auto start = platform::process_start_time(static_cast<std::uint32_t>(parent));
    ::waitpid(parent, nullptr, 0);
    // The copy itself, run by hand while the journal still stands in Prepared.
    const auto applied =
        test::run_program({stage_->transaction_path(id) + "/helper/veskara-update-helper.exe", "--apply", id,
                           std::to_string(parent), std::to_string(start ? *start : 1)});
    EXPECT_EQ(applied.exit_code, 4);
    EXPECT_EQ(applied.err, "Update result: Rejected(\"journal-operation-phase\")\n");
    // The refusal must leave the journal where it stood.
    EXPECT_EQ(phase_word(journal().phase), "Prepared");
    // Nothing was begun, so the recovery has nothing to undo: it too prints a rejection, yet exits
    // with 0, unlike the refused apply.
    const auto recovered = stage_->helper({"--recover", id});
    EXPECT_EQ(recovered.exit_code, 0);
    EXPECT_EQ(recovered.err, "Update recovery result: Rejected(\"recovery-not-needed\")\n");
}

} // namespace
} // namespace vesk

// The apply steps driven one by one in this process on a stand-in machine, for the failures a
// whole run cannot be steered into: a commit that fails after a healthy check, a rollback whose
// first journal write fails, and a host service that was stopped before the update.
#include "platform/service_control_store.h"
#include "support/file_bytes.h"
#include "support/run_async.h"
#include "support/transaction_fixture.h"
#include "support/update_stage.h"
#include "vesk_update_apply_steps.h"
#include "vesk_update_handoff.h"
#include "vesk_update_journal.h"
#include "vesk_update_paths.h"
#include "vesk_update_recover.h"
#include "vesk_update_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace vesk {
namespace {

class ApplySteps : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        stage_.emplace();
        package_ = stage_->write_package("healthy", "1.5.6", "1.5.6");
        const auto prepared = stage_->helper({"--prepare", package_.envelope, package_.archive});
        ASSERT_EQ(prepared.exit_code, 0) << prepared.err;
        id_ = prepared.out.substr(0, 32);
    }
    void TearDown() override { ::unsetenv("VESKARA_TEST_FAULTS"); }

    // The journal's record replaced by one in phase whose Binding states was_running.
    void craft_journal(Phase phase, bool was_running) {
        auto record = stage_->journal(id_);
        ASSERT_TRUE(record);
        Binding binding = record->binding;
        binding.was_running = was_running;
        const auto text =
            serialize_journal_record(test::journal_record(binding, record->sequence + 1, phase));
        ASSERT_TRUE(text);
        test::write_file(stage_->transaction_path(id_) + "/recovery.json", *text);
    }

    // What the apply entry opens, opened here, after the journal was moved to Quiescing as a
    // launch moves it. The service is opened in the state it has now.
    ApplyContext enter(bool quiesce = true) {
        auto root = open_workspace_root();
        auto directory = open_private_directory(join_path(root.value().path(), "txn-" + id_));
        auto transaction = open_transaction(directory.value());
        if (quiesce) {
            EXPECT_TRUE(journal_transition(transaction.value(), Phase::Quiescing));
        }
        const auto envelope = read_envelope_file(join_path(directory->path(), "envelope.json"));
        auto staged = verify_staged_package(envelope.value(), join_path(directory->path(), "original.zip"),
                                            *directory, "1.5.5");
        auto service = open_host_service("Tavrix", stage_->host().executable());
        Binding binding = transaction->binding();
        return ApplyContext{std::move(*root),          std::move(*directory), std::move(*transaction),
                            std::move(staged.value()), std::move(binding),    std::move(service.value())};
    }

    static HealthReport check(const SharedHostService& service, std::string version) {
        Runtime runtime;
        auto report = test::run_async<Result<HealthReport>>(
            runtime.io(), [&] { return run_health_check(runtime, service, version); });
        EXPECT_TRUE(report) << report.error();
        return std::move(report.value());
    }

    // Quiesced, backed up and activated, the new host checked.
    ApplyPlan activated(ApplyContext context) {
        const HealthReport old_host = check(context.service, "1.5.5");
        auto plan = apply_worker(std::move(context), old_host);
        EXPECT_TRUE(plan) << plan.error();
        EXPECT_TRUE(activate_step(*plan));
        return std::move(plan.value());
    }

    Phase phase() { return stage_->journal(id_).value().phase; }

    std::optional<test::UpdateStage> stage_;
    test::StagedFiles package_;
    std::string id_;
};

TEST_F(ApplySteps, ACommitThatFailsAfterAHealthyCheckIsRolledBack) {
    ApplyPlan plan = activated(enter());
    const HealthReport new_host = check(plan.service, "1.5.6");
    // Another administrator renames the service between the check and the commit.
    auto config = platform::service_record("Tavrix").value().config;
    const auto original = config;
    config.display_name = "Renamed";
    stage_->host().set_config(config);
    const auto committed = commit_step(plan, new_host);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "service-config-changed");
    stage_->host().set_config(original);
    const auto rolled = rollback_step(plan);
    EXPECT_TRUE(rolled) << rolled.error();
    EXPECT_EQ(phase_word(phase()), "RolledBack");
    EXPECT_EQ(stage_->installation(), stage_->old_tree());
    EXPECT_TRUE(stage_->host_running());
}

TEST_F(ApplySteps, ARollbackWhoseRollingBackWriteFailsKeepsThePhaseGatesAndLeavesItToRecovery) {
    std::optional<ApplyPlan> plan = activated(enter());
    ::setenv("VESKARA_TEST_FAULTS", "move|*\\recovery.json|access-denied", 1);
    const auto rolled = rollback_step(*plan);
    ::unsetenv("VESKARA_TEST_FAULTS");
    ASSERT_FALSE(rolled);
    EXPECT_EQ(rolled.error(), "apply-recovery-journal");
    EXPECT_EQ(phase_word(phase()), "Verifying") << "no swap step runs on a journal that was not moved";
    EXPECT_EQ(stage_->installation(), package_.tree);
    plan.reset();
    const UpdateOutcome recovered = recover_worker(id_);
    EXPECT_EQ(format_outcome(recovered), "RolledBack { cause: \"interrupted\" }");
    EXPECT_EQ(stage_->installation(), stage_->old_tree());
    EXPECT_TRUE(stage_->host_running());
}

TEST_F(ApplySteps, AServiceStoppedBeforeTheUpdateRunsForTheCheckAndIsStoppedAgainByTheCommit) {
    craft_journal(Phase::Quiescing, false);
    stage_->host().stop_service();
    ApplyContext context = enter(false);
    ASSERT_FALSE(context.service->running());
    stage_->host().start_service();
    ApplyPlan plan = activated(std::move(context));
    EXPECT_TRUE(commit_step(plan, check(plan.service, "1.5.6")));
    EXPECT_EQ(phase_word(phase()), "Committed");
    EXPECT_EQ(stage_->installation(), package_.tree);
    EXPECT_FALSE(stage_->host_running());
}

TEST_F(ApplySteps, AServiceWhoseStateDiffersFromTheBindingIsRefusedBeforeActivation) {
    craft_journal(Phase::Quiescing, false);
    ApplyContext context = enter(false); // opened while it runs
    const HealthReport old_host = check(context.service, "1.5.5");
    const auto plan = apply_worker(std::move(context), old_host);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), "apply-service-state");
    EXPECT_EQ(phase_word(phase()), "BackingUp");
    EXPECT_EQ(format_outcome(recover_worker(id_)), "RolledBack { cause: \"interrupted\" }");
}

TEST_F(ApplySteps, RecoveryRefusesAJournalItCannotStartFrom) {
    // A rollback phase without its origin is refused by the journal's reader already; an unknown
    // transaction by the opening of its directory.
    craft_journal(Phase::RollingBack, true);
    EXPECT_EQ(format_outcome(recover_worker(id_)), "Rejected(\"journal-rollback-origin\")");
    EXPECT_EQ(format_outcome(recover_worker("0123456789abcdef0123456789abcdef")),
              "Rejected(\"workspace-ancestor-open\")");
}

} // namespace
} // namespace vesk

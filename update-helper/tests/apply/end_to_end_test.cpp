// A whole update on a stand-in machine: an installation admitted and started by its own helper
// 1.5.5, updated by that helper to 1.5.6, whose own helper then starts the new host; and an update
// whose new host is unhealthy, rolled back.
#include "support/update_stage.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace vesk {
namespace {

constexpr char installation_helper[] = R"(C:\Program Files\Tavrix\veskara-update-helper.exe)";

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs an elevated process";
        stage_.emplace(VESKARA_HELPER_TESTING_155_BINARY, "1.5.5", installation_helper, false);
        const auto initialized = stage_->helper({"--initialize"});
        ASSERT_EQ(initialized.exit_code, 0) << initialized.err;
        EXPECT_EQ(initialized.out, "Update admission initialized\n");
        const auto started = stage_->helper({"--start-host"});
        ASSERT_EQ(started.exit_code, 0) << started.err;
        EXPECT_EQ(started.out + started.err, "");
        ASSERT_TRUE(stage_->host_running());
    }

    // The update's one transaction, which must have ended in phase.
    JournalRecord finished(Phase phase) {
        const auto ids = stage_->transactions();
        EXPECT_EQ(ids.size(), 1u);
        const auto record = ids.empty() ? std::nullopt : stage_->journal(ids[0]);
        EXPECT_TRUE(record);
        if (!record)
            return {};
        EXPECT_EQ(record->phase, phase);
        EXPECT_TRUE(stage_->receipt_matches(*record));
        EXPECT_EQ(record->binding.old_version, "1.5.5");
        EXPECT_EQ(record->binding.new_version, "1.5.6");
        EXPECT_TRUE(stage_->tasks().empty());
        return *record;
    }

    std::optional<test::UpdateStage> stage_;
};

TEST_F(EndToEnd, TheInstalledHelperUpdatesAndTheNewHelperStartsTheNewHost) {
    const auto package = stage_->write_package("healthy", "1.5.6", "1.5.6");
    const auto updated = stage_->update(package);
    EXPECT_EQ(updated.exit_code, 0);
    EXPECT_EQ(updated.out + updated.err, "");
    EXPECT_EQ(stage_->copy_err(), "Update result: Committed\n");
    EXPECT_EQ(stage_->copy_exit(), 0);
    EXPECT_EQ(stage_->installation(), package.tree);
    EXPECT_TRUE(stage_->host_running());
    finished(Phase::Committed);

    const auto started = stage_->helper({"--start-host"});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_TRUE(stage_->host_running());
}

TEST_F(EndToEnd, AnUnhealthyNewHostIsRolledBackAndTheOldOneRunsAgain) {
    // The new host states 1.5.7 while the manifest says 1.5.6: no attempt of the health check
    // passes, so the check ends with its time-out.
    const auto package = stage_->write_package("unhealthy", "1.5.6", "1.5.7");
    const auto updated = stage_->update(package);
    EXPECT_EQ(updated.exit_code, 0);
    EXPECT_EQ(stage_->copy_err(), "Update result: RolledBack { cause: \"health-timeout\" }\n");
    EXPECT_EQ(stage_->copy_exit(), 4);
    EXPECT_EQ(stage_->installation(), stage_->old_tree());
    EXPECT_TRUE(stage_->host_running());
    finished(Phase::RolledBack);
}

} // namespace
} // namespace vesk

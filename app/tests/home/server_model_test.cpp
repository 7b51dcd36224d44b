/*
 * Drives the server model with a fake core and a hand-moved clock. A test sets options or a status
 * in the core, lets the model read them again, and checks the texts shown and how often changed
 * was emitted. No real time passes, so the half-second check runs only when the clock is advanced.
 */
#include "async_test_helper.h"
#include "fake_home_core.h"
#include "manual_clock.h"

#include "models/server_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::await;
using testing_support::drainEvents;

TEST(ServerModel, PasswordStateFollowsTheOptions)
{
    FakeHomeCore core;
    ManualClock clock;
    ServerModel model(core, clock);
    QSignalSpy changed(&model, &ServerModel::changed);
    EXPECT_EQ(model.serverId().text(), "Generating ...");

    core.options["temporary-password-length"] = "6";
    await(model.updatePasswordModel());
    EXPECT_EQ(model.serverPassword().text(), "abc123");
    EXPECT_EQ(model.verificationMethod(), "use-both-passwords");
    EXPECT_FALSE(core.calls.contains("mainUpdateTemporaryPassword")) << "the first reading never regenerates";
    EXPECT_EQ(changed.count(), 1);

    await(model.updatePasswordModel());
    EXPECT_EQ(changed.count(), 1) << "nothing changed, nobody is told";

    // Regeneration hangs on a difference from the length read before, here 6 to 8. The call may
    // still be queued when the update returns, so events are drained before looking for it.
    core.options["temporary-password-length"] = "8";
    await(model.updatePasswordModel());
    drainEvents();
    EXPECT_TRUE(core.calls.contains("mainUpdateTemporaryPassword"));

    // The options pile up from row to row, so the order shows which one wins: click approval hides
    // the permanent password note, and a stopped service hides both.
    const struct {
        const char* option;
        const char* value;
        const char* note;
    } rows[] = {
        {"verification-method", "use-permanent-password", ServerModel::kPermanentNote},
        {"approve-mode", "click", ServerModel::kClickNote},
        {"stop-service", "Y", ServerModel::kStoppedNote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        core.options[row.option] = row.value;
        await(model.updatePasswordModel());
        EXPECT_EQ(model.passwordStatus(), QString::fromUtf8(row.note));
        EXPECT_EQ(model.serverPassword().text(), "-");
    }
    const int before = int(changed.count());
    core.options["allow-numeric-one-time-password"] = "Y";
    await(model.updatePasswordModel());
    EXPECT_EQ(changed.count(), before + 1);
}

TEST(ServerModel, ChecksEveryHalfSecondAndFetchesTheId)
{
    FakeHomeCore core;
    ManualClock clock;
    ServerModel model(core, clock);
    core.connectStatus = R"({"status_num":-1})";
    clock.advance(0ms);
    drainEvents();
    EXPECT_EQ(model.connectStatus(), -1) << "the first check runs once the options are synced";
    core.connectStatus = R"({"status_num":1})";
    // 499 ms must not trigger a check and the next 1 ms must, which pins the interval at 500 ms.
    clock.advance(499ms);
    EXPECT_EQ(model.connectStatus(), -1);
    clock.advance(1ms);
    drainEvents();
    EXPECT_EQ(model.connectStatus(), 1);

    // Created after the status checks, so it counts only the id: one signal for the first fetch,
    // none for the same id again.
    QSignalSpy changed(&model, &ServerModel::changed);
    await(model.fetchID());
    EXPECT_EQ(model.serverId().text(), "123 456 789");
    await(model.fetchID());
    EXPECT_EQ(changed.count(), 1);
}

} // namespace

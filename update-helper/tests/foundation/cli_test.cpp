/*
 * Tests the way from the command line to an exit code: numbers are parsed at a fixed width,
 * arguments select an operation, and an outcome becomes a code that depends on who asks. The last
 * test covers the run-time underneath, where a coroutine hands blocking work to a worker thread
 * and goes on with its result. Apart from that one, the tests are tables of plain calls without
 * shared state.
 */
#include "vesk_update_cli.h"
#include "vesk_update_dispatch.h"
#include "vesk_update_runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vesk {
namespace {

TEST(ParseDecimal, ReadsUnsignedNumbersOfTheirWidth) {
    EXPECT_EQ(parse_decimal<std::uint32_t>("+12"), 12u);
    EXPECT_EQ(parse_decimal<std::uint32_t>("0"), 0u);
    // Leading zeros do not count towards the width: these thirteen digits are still 2^32 - 1, the
    // largest value taken. One more, 4294967296, is refused below rather than wrapped to 0.
    EXPECT_EQ(parse_decimal<std::uint32_t>("0004294967295"), 4294967295u);
    EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"4294967296", "-1", "-0", "", "+", "++1", " 1", "1 ", "1a", "0x10", "１"}) {
        EXPECT_FALSE(parse_decimal<std::uint32_t>(bad).has_value()) << bad;
    }
    EXPECT_FALSE(parse_decimal<std::uint64_t>("18446744073709551616").has_value());
}

TEST(MatchCommand, SelectsBySwitchTextAndArgumentCount) {
    const struct {
        std::vector<std::string> args;
        std::optional<Operation> operation;
    } rows[] = {
        {{"--version"}, Operation::Version},
        {{"--identity"}, Operation::Identity},
        {{"--initialize"}, Operation::Initialize},
        {{"--start-host"}, Operation::StartHost},
        {{"--recover", "id"}, Operation::Recover},
        {{"--launch", "id"}, Operation::Launch},
        {{"--prepare", "e", "a"}, Operation::Prepare},
        {{"--update", "e", "a", "1", "2"}, Operation::Update},
        {{"--apply", "id", "1", "2"}, Operation::Apply},
        {{"--apply", "id", "1", "2", "3", "4"}, Operation::Apply},
        {{}, std::nullopt},
        {{"--version", "x"}, std::nullopt},
        {{"--VERSION"}, std::nullopt},
        {{"--prepare", "e", "a", "x"}, std::nullopt},
        {{"--update", "e", "a"}, std::nullopt},
        {{"--apply", "id", "1", "2", "3"}, std::nullopt},
        {{"--recover"}, std::nullopt},
        {{"id", "--recover"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const auto command = match_command(row.args);
        // Must stop here on a mismatch: the next step dereferences row.operation whenever a
        // command was matched.
        ASSERT_EQ(command.has_value(), row.operation.has_value());
        if (command) {
            EXPECT_EQ(command->operation, *row.operation);
        }
    }
}

TEST(ExitCodes, FollowTheOutcomeOfApplyAndRecovery) {
    const struct {
        UpdateOutcome outcome;
        int apply;
        int recovery;
    } rows[] = {
        {Committed{}, 0, 4},
        {Rejected{"recovery-not-needed"}, 4, 0},
        {Rejected{"health-timeout"}, 4, 4},
        {RolledBack{"health-timeout"}, 4, 0},
        {RecoveryRequired{"apply-worker", std::nullopt, true}, 4, 4},
    };
    // Apply and recovery read the same outcome differently: Committed is 0 for apply but 4 for
    // recovery, RolledBack the reverse. For a Rejected outcome recovery goes by the reason, so
    // "recovery-not-needed" gives 0 and "health-timeout" gives 4.
    for (const auto& row : rows) {
        SCOPED_TRACE(format_outcome(row.outcome));
        EXPECT_EQ(apply_exit_code(row.outcome), row.apply);
        EXPECT_EQ(recovery_exit_code(row.outcome), row.recovery);
    }
}

TEST(RunBlocking, RunsWorkersOnThePoolAndTurnsAnAbnormalEndIntoNothing) {
    Runtime runtime;
    const auto main_thread = std::this_thread::get_id();
    // The captures live in this lambda object, not in the coroutine's frame, so flow must stay
    // alive until block_on returns.
    auto flow = [&]() -> asio::awaitable<int> {
        std::thread::id worker_thread;
        const auto value = co_await run_blocking(runtime, [&] {
            worker_thread = std::this_thread::get_id();
            return 7;
        });
        EXPECT_EQ(value, 7);
        EXPECT_NE(worker_thread, main_thread);
        EXPECT_EQ(std::this_thread::get_id(), main_thread); // resumed on the run-time thread

        // Work without a result still reports whether it ended normally, so a void worker yields a
        // value too.
        const auto joined = co_await run_blocking(runtime, [] {});
        EXPECT_TRUE(joined.has_value());
        const auto failed = co_await run_blocking(runtime, []() -> int { throw std::runtime_error("x"); });
        EXPECT_FALSE(failed.has_value());
        co_return 1;
    };
    // The returned 1 proves that the coroutine ran to its end; checks inside it that were never
    // reached could not fail.
    EXPECT_EQ(runtime.block_on(flow()), 1);
}

} // namespace
} // namespace vesk

// The option stores: each scope on its own, shared with a second process, and the build's
// configuration.
#include "core_test_support.h"

namespace standin::test {
namespace {

using OptionStoreTest = CoreTest;

// Fits the getters whose value is text; get throws on any other type, so a wrong type cannot pass
// as an empty value.
std::string syncText(WireValue* record) {
    return takeSync(record)[0].get<std::string>();
}

// Writes one key with a different value into six scopes before reading any of them back, so two
// scopes sharing storage would show up as an overwritten value.
TEST_F(OptionStoreTest, EachScopeKeepsItsOwnValues) {
    wire_main_set_option(newPort(), text("k"), text("global"));
    wire_main_set_local_option(newPort(), text("k"), text("local"));
    wire_set_local_flutter_option(newPort(), text("k"), text("ui-local"));
    wire_main_set_user_default_option(newPort(), text("k"), text("user-default"));
    wire_main_set_peer_option(newPort(), text("p1"), text("k"), text("peer"));
    takeSync(wire_main_set_peer_flutter_option_sync(text("p1"), text("k"), text("peer-ui")));

    EXPECT_EQ(syncText(wire_main_get_option_sync(text("k"))), "global");
    EXPECT_EQ(syncText(wire_main_get_local_option(text("k"))), "local");
    EXPECT_EQ(syncText(wire_get_local_flutter_option(text("k"))), "ui-local");
    EXPECT_EQ(syncText(wire_main_get_user_default_option(text("k"))), "user-default");
    EXPECT_EQ(syncText(wire_main_get_peer_option_sync(text("p1"), text("k"))), "peer");
    // A peer without the key reads as empty; neither the other peer's value nor the global one
    // stands in for it.
    EXPECT_EQ(syncText(wire_main_get_peer_option_sync(text("p2"), text("k"))), "");
    EXPECT_EQ(syncText(wire_main_get_peer_flutter_option_sync(text("p1"), text("k"))), "peer-ui");

    // The empty text clears the key in the local scope alone, and the global value under the same
    // key has to survive.
    wire_main_set_local_option(newPort(), text("k"), text(""));
    EXPECT_EQ(syncText(wire_main_get_local_option(text("k"))), "");
    EXPECT_EQ(syncText(wire_main_get_option_sync(text("k"))), "global");
}

TEST_F(OptionStoreTest, TwoProcessesWritingAtOnceLoseNoValue) {
    constexpr int kEach = 60;
    // The client is left running while the loop below writes, so both processes change the local
    // options during the same stretch of time.
    FILE* client = startStoreClient("set child- " + std::to_string(kEach));
    ASSERT_NE(client, nullptr);
    for (int i = 0; i < kEach; ++i)
        wire_main_set_local_option(newPort(), text("parent-" + std::to_string(i)), text("v"));
    // Has to come before the count, because the client may still be writing when the loop here is
    // done.
    finishStoreClient(client);

    // Sums up the misses of 2 × 60 reads, so a failure reports one number and not a line for each
    // lost key.
    int missing = 0;
    for (const char* prefix : {"child-", "parent-"})
        for (int i = 0; i < kEach; ++i)
            missing += syncText(wire_main_get_local_option(text(prefix + std::to_string(i)))) != "v";
    EXPECT_EQ(missing, 0);
    // The opposite direction: a newly started process reads a key that this one wrote.
    EXPECT_EQ(finishStoreClient(startStoreClient("get parent-7")), "v");
}

TEST_F(OptionStoreTest, TheConfigurationSwitchesTheBuild) {
    EXPECT_EQ(takeSync(wire_is_incoming_only())[0], false);
    // Written after the first query, so the checks below also show that a changed configuration
    // reaches a process that has already read the old one.
    writeConfig({{"build", {{"incoming_only", true}}},
                 {"buildin_options", {{"hide-security-settings", "Y"}}},
                 {"fixed_options", {{"theme", "dark"}}}});
    EXPECT_EQ(takeSync(wire_is_incoming_only())[0], true);
    EXPECT_EQ(takeSync(wire_is_outgoing_only())[0], false);
    EXPECT_EQ(syncText(wire_main_get_buildin_option(text("hide-security-settings"))), "Y");
    EXPECT_EQ(syncText(wire_main_get_buildin_option(text("hide-network-settings"))), "");

    EXPECT_EQ(takeSync(wire_main_is_option_fixed(text("theme")))[0], true);
    // The write to a fixed option does not take effect for the reader: the configured "dark" still
    // wins over "light".
    wire_main_set_local_option(newPort(), text("theme"), text("light"));
    EXPECT_EQ(syncText(wire_main_get_local_option(text("theme"))), "dark");
}

TEST_F(OptionStoreTest, TransferJobIdsCountUp) {
    const auto next = [] { return std::stoll(syncText(wire_main_get_common_sync(text("transfer-job-id")))); };
    // Compares two successive ids and not a fixed number, so the test does not depend on where the
    // counter starts.
    const auto first = next();
    EXPECT_EQ(next(), first + 1);
    EXPECT_EQ(syncText(wire_main_get_common_sync(text("permanent-password-set"))), "false");
}

TEST_F(OptionStoreTest, TheWindowsBuildOfTheConfigurationReachesTheApplication) {
    ::unsetenv("VESKARA_WINDOWS_BUILD");
    // The variable is removed before this, so a value inherited from the environment cannot
    // satisfy the check.
    writeConfig({{"windows_build", 7601}});
    // Called for its effect on the environment: the configured number 7601 has to be there as text
    // once it returns.
    tavrix_set_post_function(nullptr);
    ASSERT_NE(std::getenv("VESKARA_WINDOWS_BUILD"), nullptr);
    EXPECT_STREQ(std::getenv("VESKARA_WINDOWS_BUILD"), "7601");
    ::unsetenv("VESKARA_WINDOWS_BUILD");
}

TEST_F(OptionStoreTest, TheAccountSeedFillsAnEmptyHomeOnceSoASignOutSticks) {
    writeConfig({{"local_options", {{"access_token", "seed-token"}}},
                 {"address_book_cache", {{"access_token", "digest"}, {"ab_entries", Json::array()}}}});
    // The other process must go first. If this one touched the options before it, the seed could
    // have been filled in from here and the check would prove less.
    EXPECT_EQ(runStoreClient("get access_token"), "seed-token") << "another process seeds the new home";
    EXPECT_EQ(syncText(wire_main_get_local_option(text("access_token"))), "seed-token");
    // The lambda opens a port, starts the load on it and returns the port, so that reply can wait
    // for the result within the same expression.
    EXPECT_NE(reply([] {
                  const int64_t port = newPort();
                  wire_main_load_ab(port);
                  return port;
              }())[1]
                  .get<std::string>()
                  .find("digest"),
              std::string::npos);

    // Signing out stores an empty token. Both this process and a new one must then read empty,
    // although the configuration still offers the seed.
    standin_set_local_option("access_token", "");
    EXPECT_EQ(syncText(wire_main_get_local_option(text("access_token"))), "");
    EXPECT_EQ(runStoreClient("get access_token"), "") << "a restart does not seed again";
    // A later value set through the control has to reach other processes as well, so the sign-out
    // does not freeze the key.
    standin_set_local_option("access_token", "outside");
    EXPECT_EQ(runStoreClient("get access_token"), "outside");
}

} // namespace
} // namespace standin::test

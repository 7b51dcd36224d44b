// The machine's identity and the permanent password.
#include "core_test_support.h"

#include <fstream>
#include <sstream>

namespace standin::test {
namespace {

using IdentityTest = CoreTest;

// For exports whose single argument is the reply port. The value is element 1 of the reply, and
// get throws if it is not a string.
std::string asyncText(void (*call)(int64_t)) {
    const int64_t port = newPort();
    call(port);
    return reply(port)[1].get<std::string>();
}

TEST_F(IdentityTest, TheIdIsMadeOnceAndSharedWithOtherProcesses) {
    // The other process asks first, so the id returned here has to come from what both share.
    // Asking twice afterwards shows that a read does not make a new one.
    const std::string clientId = runStoreClient("id");
    EXPECT_EQ(clientId.size(), 9u);
    EXPECT_EQ(asyncText(wire_main_get_my_id), clientId);
    EXPECT_EQ(asyncText(wire_main_get_my_id), clientId);
    // 36 characters are the usual UUID text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(asyncText(wire_main_get_uuid).size(), 36u);
    EXPECT_FALSE(takeSync(wire_main_get_app_name_sync())[0].get<std::string>().empty());
}

TEST_F(IdentityTest, APermanentPasswordIsKeptOnlyAsAHash) {
    // A synchronous result carries its value in element 0, where a posted reply has it in element
    // 1.
    const auto common = [](const char* key) { return takeSync(wire_main_get_common_sync(text(key)))[0]; };
    const int64_t port = newPort();
    wire_main_set_permanent_password_with_result(port, text("Sup3r-secret"));
    // Waiting for the reply makes sure the password has been handled before the state file is read
    // below.
    EXPECT_EQ(reply(port)[1], true);
    EXPECT_EQ(common("permanent-password-set"), "true");
    EXPECT_EQ(common("local-permanent-password-set"), "true");
    std::stringstream stored;
    stored << std::ifstream(home / "state.json").rdbuf();
    // Searches for a fragment, so the password would also be found inside a longer text.
    EXPECT_EQ(stored.str().find("Sup3r"), std::string::npos);

    // An empty text removes the password. The reply is not awaited, yet the getter that follows
    // must already see the change.
    wire_main_set_permanent_password_with_result(newPort(), text(""));
    EXPECT_EQ(common("permanent-password-set"), "false");
}

TEST_F(IdentityTest, TheOneTimePasswordStaysUntilRenewedAndFollowsItsLength) {
    const std::string first = asyncText(wire_main_get_temporary_password);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(asyncText(wire_main_get_temporary_password), first);

    // No renewal is asked for: the new length alone replaces the 6-character password by one of 10
    // at the next read.
    wire_main_set_option(newPort(), text("temporary-password-length"), text("10"));
    EXPECT_EQ(asyncText(wire_main_get_temporary_password).size(), 10u);

    const std::string before = asyncText(wire_main_get_temporary_password);
    wire_main_update_temporary_password(newPort());
    EXPECT_NE(asyncText(wire_main_get_temporary_password), before); // 32^10 choices
}

} // namespace
} // namespace standin::test

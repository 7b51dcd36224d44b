// The log of the calls the application made, with their decoded arguments.
#include "core_test_support.h"

namespace standin::test {
namespace {

using CallLogTest = CoreTest;

// The size check below also shows what stays out of the log: building the arguments with uuid(),
// text(), ints() and texts(), and freeing the sync results in takeSync, add no entries. Sync and
// port-based calls share one log in call order.
TEST_F(CallLogTest, RecordsEveryCallWithItsArgumentsByName) {
    // Two of the seven flags are true, with false ones around them, so a shifted argument shows up
    // in the expected entry. The last argument is a null pointer and must be logged as null, while
    // the empty texts stay "".
    takeSync(wire_session_add_sync(uuid("0123456789abcdef0123456789abcdef"), text("123456789"), false, true,
                                   false, false, false, text(""), true, text(""), false, nullptr));
    wire_session_start_with_displays(newPort(), uuid("0123456789abcdef0123456789abcdef"), text("123456789"),
                                     ints({0, 2}));
    wire_query_onlines(newPort(), texts({"a", "b"}));
    takeSync(wire_main_get_peer_flutter_option_sync(text("p"), text("wm_RemoteDesktop")));

    const Json log = callLog();
    ASSERT_EQ(log.size(), 4u);
    // Comparing dumped text makes the order of the argument names part of the check. The session
    // id goes in as 16 raw bytes and comes out in dashed form.
    EXPECT_EQ(log[0].dump(), Json({{"op", "session_add_sync"},
                                   {"args",
                                    {{"sessionId", "01234567-89ab-cdef-0123-456789abcdef"},
                                     {"id", "123456789"},
                                     {"isFileTransfer", false},
                                     {"isViewCamera", true},
                                     {"isPortForward", false},
                                     {"isRdp", false},
                                     {"isTerminal", false},
                                     {"switchUuid", ""},
                                     {"forceRelay", true},
                                     {"password", ""},
                                     {"isSharedPassword", false},
                                     {"connToken", nullptr}}}})
                                 .dump());
    EXPECT_EQ(log[1]["args"]["displays"], Json::array({0, 2}));
    EXPECT_EQ(log[2]["args"]["ids"], Json::array({"a", "b"}));
    EXPECT_EQ(log[3]["op"], "main_get_peer_flutter_option_sync");
    EXPECT_EQ(log[3]["args"], Json({{"id", "p"}, {"k", "wm_RemoteDesktop"}}));
}

// The call before the reset puts an entry in the log, so an empty log afterwards is the reset's
// doing.
TEST_F(CallLogTest, ResetEmptiesTheLog) {
    takeSync(wire_main_get_displays());
    standin_reset();
    EXPECT_TRUE(callLog().empty());
}

} // namespace
} // namespace standin::test

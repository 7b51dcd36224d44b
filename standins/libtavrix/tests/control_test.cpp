// Answers and failures that tests put in place of an operation's own behaviour.
#include "core_test_support.h"

namespace standin::test {
namespace {

using ControlTest = CoreTest;

// The set answer hides the stored option without blocking the store: "stored" is written while the
// answer is in force and is read back once it is cleared. A sync result is the value followed by a
// success flag.
TEST_F(ControlTest, SetAnswersReplaceTheBehaviourUntilCleared) {
    ASSERT_EQ(standin_set_answer("main_get_option_sync", "\"answered\""), 0);
    EXPECT_EQ(takeSync(wire_main_get_option_sync(text("k"))), Json::array({"answered", true}));
    const int64_t port = newPort();
    wire_main_set_option(newPort(), text("k"), text("stored"));
    standin_clear_answer("main_get_option_sync");
    EXPECT_EQ(takeSync(wire_main_get_option_sync(text("k"))), Json::array({"stored", true}));

    ASSERT_EQ(standin_set_answer("main_get_my_id", "\"42\""), 0);
    wire_main_get_my_id(port);
    // An asynchronous reply starts with a status instead of ending with a flag: 0 for success,
    // then the value.
    EXPECT_EQ(reply(port), Json::array({Json{{"int32", 0}}, "42"}));
}

// The lasting answer is set first but used last, since the pushed ones go ahead of it. A pushed
// null counts as an answer of its own: the three calls give " ", null and then "done".
TEST_F(ControlTest, PushedAnswersAreUsedOnceInOrderBeforeTheLastingOne) {
    standin_set_answer("main_get_http_status", "\"done\"");
    standin_push_answer("main_get_http_status", "\" \"");
    standin_push_answer("main_get_http_status", "null");
    std::vector<Json> answers;
    for (int i = 0; i < 3; ++i) {
        const int64_t port = newPort();
        wire_main_get_http_status(port, text("http://x/"));
        answers.push_back(reply(port)[1]);
    }
    EXPECT_EQ(answers, (std::vector<Json>{" ", nullptr, "done"}));
}

// A sync caller gets only the message with a false flag, so the code "ignored" does not appear. An
// asynchronous caller gets status 1, then code, message and details, with the details left as
// unparsed text.
TEST_F(ControlTest, FailuresReachSyncAndAsyncCallersInTheirOwnForm) {
    ASSERT_EQ(standin_set_failure("main_get_local_option", "ignored", "no such store", nullptr), 0);
    EXPECT_EQ(takeSync(wire_main_get_local_option(text("k"))), Json::array({"no such store", false}));

    ASSERT_EQ(standin_set_failure("main_get_my_id", "E42", "offline", "{\"retry\":true}"), 0);
    const int64_t port = newPort();
    wire_main_get_my_id(port);
    EXPECT_EQ(reply(port), Json::array({Json{{"int32", 1}}, "E42", "offline", "{\"retry\":true}"}));

    // Details or an answer that do not parse as JSON are turned down with -1 when they are set,
    // before any call could meet them.
    EXPECT_EQ(standin_set_failure("main_get_my_id", "E", "m", "{broken"), -1);
    EXPECT_EQ(standin_set_answer("main_get_my_id", "not json"), -1);
}

// The wire kind follows the JSON value and not the operation's declared type, which lets a test
// send a caller a value it does not expect. An answer of 7 goes out as an int32, 7.5 as a double
// and "7" as text.
TEST_F(ControlTest, AnAnswerOfTheWrongKindIsSentAsItsOwnKind) {
    struct Row {
        const char* name;
        const char* answer;
        Json expected;
    };
    const Row rows[] = {
        {"double declared, integer sent", "7", Json{{"int32", 7}}},
        {"double declared, double sent", "7.5", 7.5},
        {"double declared, text sent", "\"7\"", "7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting an answer again replaces the earlier one, so the rows need no clearing between
        // them.
        standin_set_answer("main_get_mouse_time", row.answer);
        const int64_t port = newPort();
        wire_main_get_mouse_time(port);
        EXPECT_EQ(reply(port)[1], row.expected);
    }
}

// Covers the three ways a stream can go: items followed by an end, a single failure, and staying
// open in silence.
TEST_F(ControlTest, StreamsAnswerWithTheirItemsEndOrFail) {
    const Json ok{{"int32", 0}};
    // The items become separate messages, wrapped in the success status, and "end" adds a last
    // message that holds status 2 alone. Three items therefore make four messages.
    standin_set_answer("session_start",
                       R"({"items": [[0, "{\"name\":\"peer_info\"}"], [1, 0], [2, 1, true]], "end": true})");
    const int64_t ended = newPort();
    wire_session_start(ended, uuid("00000000000000000000000000000002"), text("123"));
    EXPECT_EQ(
        posted(ended),
        (std::vector<Json>{Json::array({ok, Json::array({Json{{"int32", 0}}, "{\"name\":\"peer_info\"}"})}),
                           Json::array({ok, Json::array({Json{{"int32", 1}}, Json{{"int32", 0}}})}),
                           Json::array({ok, Json::array({Json{{"int32", 2}}, Json{{"int32", 1}}, true})}),
                           Json::array({Json{{"int32", 2}}})}));

    // The failure takes the place of the items set above: the port gets one message with status 1
    // and no end message. Null details are sent as null.
    standin_set_failure("session_start", "E", "refused", nullptr);
    const int64_t failed = newPort();
    wire_session_start(failed, uuid("00000000000000000000000000000003"), text("123"));
    EXPECT_EQ(posted(failed),
              (std::vector<Json>{Json::array({Json{{"int32", 1}}, "E", "refused", nullptr})}));

    // With the answer cleared, starting this session, which was not added before, posts nothing,
    // so posted() is used here: reply() would fail on a port without a message.
    standin_clear_answer("session_start");
    const int64_t open = newPort();
    wire_session_start(open, uuid("00000000000000000000000000000004"), text("123"));
    EXPECT_TRUE(posted(open).empty());
}

} // namespace
} // namespace standin::test

// Default answers by result type, the posting worker, and text encoding across the boundary.
#include "core_test_support.h"

namespace standin::test {
namespace {

using WireAnswersTest = CoreTest;

// Each synchronous answer is a pair of the value and true. The rows cover the default of each
// kind: blank text, false, null for optional text, and a size wrapped as an int64 object.
TEST_F(WireAnswersTest, SyncOperationsAnswerTheDefaultOfTheirResultType) {
    struct Row {
        const char* name;
        WireValue* record;
        Json expected;
    };
    const Row rows[] = {
        {"text", wire_main_get_displays(), Json::array({"", true})},
        {"bool", wire_main_has_hwcodec(), Json::array({false, true})},
        {"optional text", wire_plugin_get_shared_option(text("p"), text("k")), Json::array({nullptr, true})},
        {"size", wire_session_get_rgba_size(uuid("00112233445566778899aabbccddeeff"), 0),
         Json::array({Json{{"int64", 0}}, true})},
        {"unset option", wire_main_get_local_option(text("never-set")), Json::array({"", true})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(takeSync(row.record), row.expected);
    }
}

TEST_F(WireAnswersTest, AsyncAnswersArePostedFromTheWorkerAsActionZero) {
    // One port per call lets each reply be matched by its port, so the test does not depend on the
    // order in which the three answers arrive.
    const int64_t list = newPort(), number = newPort(), none = newPort();
    wire_main_get_sound_inputs(list);
    wire_main_get_mouse_time(number);
    wire_main_set_option(none, text("k"), text("v"));
    EXPECT_EQ(reply(list), Json::array({Json{{"int32", 0}}, Json::array()}));
    EXPECT_EQ(reply(number), Json::array({Json{{"int32", 0}}, 0.0}));
    EXPECT_EQ(reply(none), Json::array({Json{{"int32", 0}}, nullptr}));
    EXPECT_TRUE(postedOffCallerThread());
}

TEST_F(WireAnswersTest, TextsKeepTheirUtf8BytesBothWays) {
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, so \x9F and e written together would be read as one escape.
    const std::string value = "Gr\xC3\xBC\xC3\x9F"
                              "e \xE6\x97\xA5\xE6\x9C\xAC";
    // The reply on the new port is not awaited, so the next synchronous read must already see the
    // stored value.
    wire_main_set_local_option(newPort(), text("greeting"), text(value));
    EXPECT_EQ(takeSync(wire_main_get_local_option(text("greeting"))), Json::array({value, true}));
    EXPECT_EQ(takeSync(wire_translate(text(value), text("de"))), Json::array({value, true}));
}

TEST_F(WireAnswersTest, TranslationsAreEnglishTextsOrTheKeyItself) {
    writeConfig({{"translations", {{"custom-key", "Custom text"}}}});
    EXPECT_EQ(takeSync(wire_translate(text("setup_server_tip"), text("en")))[0],
              "For a faster connection, please set up your own server");
    EXPECT_EQ(takeSync(wire_translate(text("No such key"), text("fr")))[0], "No such key");
    EXPECT_EQ(takeSync(wire_translate(text("custom-key"), text("en")))[0], "Custom text");
}

// Compared as text, 1.4.10 would sort before 1.4.6, so the order has to come from the numbers of
// each part. A missing third part counts as zero, which makes 1.2 equal to 1.2.0.
TEST_F(WireAnswersTest, VersionNumbersOrderVersions) {
    const auto number = [](const char* version) {
        return takeSync(wire_version_to_number(text(version)))[0]["int64"].get<int64_t>();
    };
    EXPECT_LT(number("1.4.6"), number("1.4.10"));
    EXPECT_LT(number("1.4.10"), number("1.5.0"));
    EXPECT_EQ(number("1.2"), number("1.2.0"));
}

} // namespace
} // namespace standin::test

/*
 * Pins the exact JSON text of the health messages and what their readers refuse. There are two
 * layers: an outer Config message holding the protocol name and one payload string, and inside
 * that string a Reply, or a HostReply made of two of them, as JSON text of its own. Requests and
 * replies are compared byte for byte with literals, then read back; the refusal tests change one
 * thing in a valid text or feed a wrong shape.
 */
#include "transport/health_messages.h"

#include "support/run_async.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::transport {
namespace {

const std::string nonce(64, 'a');

// Goes through write_message so that quotes and backslashes in the payload are escaped. A payload
// pasted into a literal would break the outer JSON.
std::string answer_with(std::string_view payload) {
    return write_message({std::string(health_protocol), std::string(payload)}).value();
}

// The fixed text takes 46 characters and the nonce 64, which makes 110. Hex digits need no
// escaping, so the size does not depend on the nonce.
TEST(HealthMessages, RequestIsAlways110Bytes) {
    for (const std::string& n : {std::string(64, '0'), std::string(64, 'f'), nonce}) {
        const auto body = encode_request(n);
        ASSERT_TRUE(body);
        EXPECT_EQ(*body, R"({"t":"Config","c":["vxn-update-health-v1",")" + n + R"("]})");
        EXPECT_EQ(body->size(), 110u);
    }
    // The byte 0xFF cannot occur in UTF-8 text, and a nonce made of it is refused rather than
    // written.
    EXPECT_EQ(test::word_of(encode_request("\xff")), "health-request");
}

// Member order and surrounding white space do not matter, and an array is taken as the members by
// position, t first and then c.
TEST(HealthMessages, DecodesAnswersInEitherForm) {
    const struct {
        const char* name;
        std::string body;
    } rows[] = {
        {"object", R"({"t":"Config","c":["vxn-update-health-v1","p"]})"},
        {"members swapped", R"({"c":["vxn-update-health-v1","p"],"t":"Config"})"},
        {"array form", R"(["Config",["vxn-update-health-v1","p"]])"},
        {"white space around", " \n{ \"t\" : \"Config\", \"c\" : [\"vxn-update-health-v1\", \"p\"] }\t\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto payload = decode_answer(row.body);
        ASSERT_TRUE(payload);
        EXPECT_EQ(*payload, "p");
    }
}

// Matching is exact: the letter case of the tag and of the protocol name counts, as does the
// protocol version. Unknown, repeated, missing and surplus members fail, and so does text after
// the closing brace. The empty body gets the same word as the others.
TEST(HealthMessages, RefusesBadAnswersWithHealthReply) {
    const char* rows[] = {
        R"({"t":"Config","c":["vxn-update-health-v1",null]})",
        R"({"t":"Config","c":["VXN-UPDATE-HEALTH-V1","p"]})",
        R"({"t":"Config","c":["vxn-update-health-v2","p"]})",
        R"({"t":"config","c":["vxn-update-health-v1","p"]})",
        R"({"t":"Config","c":["vxn-update-health-v1","p"],"x":1})",
        R"({"t":"Config","t":"Config","c":["vxn-update-health-v1","p"]})",
        R"({"t":"Config"})",
        R"({"t":"Config","c":["vxn-update-health-v1","p",null]})",
        R"({"t":"Config","c":["vxn-update-health-v1"]})",
        R"({"t":"Config","c":["vxn-update-health-v1",7]})",
        R"({"t":"Config","c":{"a":1,"b":2}})",
        R"({"t":"Config","c":["vxn-update-health-v1","p"]} x)",
        R"({"t":"Config","c":["vxn-update-health-v1","p"]}{})",
        R"(["Config",["vxn-update-health-v1","p"],1])",
        R"("Config")",
        "",
    };
    for (const char* body : rows) {
        SCOPED_TRACE(body);
        EXPECT_EQ(test::word_of(decode_answer(body)), "health-reply");
    }
}

// The values are given by position, so they must follow the member order of Reply: schema, nonce,
// service, version, process id, start time, executable.
Reply sample_reply() {
    return {1,
            nonce,
            "Tavrix",
            "1.5.6",
            4242,
            133000000000000000ull,
            R"(\\?\C:\Program Files\Tavrix\tavrix.exe)"};
}

TEST(HealthMessages, ReplyWritesInDeclarationOrderAndReadsBack) {
    const Reply reply = sample_reply();
    const auto text = write_reply(reply);
    ASSERT_TRUE(text);
    // The text is compared whole, so reordering the members of Reply fails here. Each backslash of
    // the path is doubled by the JSON escaping.
    EXPECT_EQ(
        *text,
        R"({"schema":1,"nonce":")" + nonce +
            R"(","service":"Tavrix","native_version":"1.5.6","process_id":4242,)"
            R"("process_started":133000000000000000,"executable":"\\\\?\\C:\\Program Files\\Tavrix\\tavrix.exe"})");
    EXPECT_EQ(read_reply(*text), reply);
    // Without member names the position alone decides, so the seven values stand in the same order
    // as in the object form.
    const std::string array_form =
        R"([1,")" + nonce + R"(","Tavrix","1.5.6",4242,133000000000000000,"C:\\x.exe"])";
    const auto from_array = read_reply(array_form);
    ASSERT_TRUE(from_array);
    EXPECT_EQ(from_array->executable, R"(C:\x.exe)");
}

TEST(HealthMessages, RefusesMalformedReplies) {
    const std::string good = write_reply(sample_reply()).value();
    // Changes the first match only. The searched text must occur in the good reply: find would
    // otherwise return npos and std::string::replace would throw.
    const auto replace = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each text differs from a readable reply in one place, so that change alone must cause the
    // refusal. The numeric limits are one too high: 4294967296 is 2^32 and 18446744073709551616 is
    // 2^64. Even 1.0 is refused, although its value is whole.
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"eighth member", replace(R"("schema":1,)", R"("schema":1,"extra":0,)")},
        {"no executable", replace(R"(,"executable":"\\\\?\\C:\\Program Files\\Tavrix\\tavrix.exe")", "")},
        {"repeated member", replace(R"("schema":1,)", R"("schema":1,"schema":1,)")},
        {"negative schema", replace(R"("schema":1,)", R"("schema":-1,)")},
        {"fractional schema", replace(R"("schema":1,)", R"("schema":1.0,)")},
        {"process id above 32 bits", replace(R"("process_id":4242)", R"("process_id":4294967296)")},
        {"start time above 64 bits", replace("133000000000000000", "18446744073709551616")},
        {"text as a number", replace(R"("process_id":4242)", R"("process_id":"4242")")},
        {"trailing text", good + " 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(read_reply(row.text));
    }
}

TEST(HealthMessages, HostReplyHoldsTwoReplies) {
    HostReply host{1, sample_reply(), sample_reply()};
    // A different process id tells the two replies apart, so a reader that swapped service and
    // worker would fail the comparisons below.
    host.worker.process_id = 4243;
    const auto text = write_host_reply(host);
    ASSERT_TRUE(text);
    const auto read = read_host_reply(*text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->service, host.service);
    EXPECT_EQ(read->worker, host.worker);
    // The answer carries it as a JSON text inside the payload string.
    const auto payload = decode_answer(answer_with(*text));
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, *text);

    std::string negative = *text;
    // Replaces the first 11 characters, the opening brace and the outer schema, and leaves the
    // schema members of the two inner replies alone.
    negative.replace(0, std::string_view(R"({"schema":1)").size(), R"({"schema":-1)");
    EXPECT_FALSE(read_host_reply(negative));
    std::string fraction = *text;
    fraction.replace(0, std::string_view(R"({"schema":1)").size(), R"({"schema":1.5)");
    EXPECT_FALSE(read_host_reply(fraction));
    // The inner objects are read as strictly as a reply on its own, so empty ones are refused.
    EXPECT_FALSE(read_host_reply(R"({"schema":1,"service":{},"worker":{}})"));
}

} // namespace
} // namespace vesk::transport

/*
 * Checks how a health reply is compared with the process, service, version and image the caller
 * expects. Every case starts from one good reply, changes one statement in the text or one
 * expected value, and compares the resulting word, where the empty word means accepted. The host
 * variant carries two replies: the first must describe the known host process, and the second a
 * separate worker process, whose identity the check returns.
 */
#include "vesk_update_health_reply.h"

#include "support/run_async.h"
#include "transport/health_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

const std::string nonce(64, 'c');
constexpr char image[] = R"(\\?\C:\Program Files\Tavrix\tavrix.exe)";
constexpr std::uint32_t pid = 100;
constexpr std::uint64_t started = 133000000000000000ull;

// Agrees with the default expectations of the tests below, so a case has to state only what
// differs.
transport::Reply good_reply() {
    return {1, nonce, "Tavrix", "1.5.6", pid, started, image};
}

std::string text_of(const transport::Reply& reply) {
    return transport::write_reply(reply).value();
}

// The words also show the order of the checks. Malformed expectations fail before any comparison:
// an upper-case expected nonce gives health-reply, while a well-formed but different nonce in the
// reply gives health-identity.
TEST(HealthReply, ChecksEachStatementInOrder) {
    struct Row {
        const char* name;
        std::string text;
        // Qualified because plain nonce would name this member itself. The defaults describe the
        // accepted call, and the designated initializers in the rows must keep the declaration
        // order.
        std::string nonce = vesk::nonce;
        std::uint32_t process_id = pid;
        std::uint64_t process_started = started;
        std::string version = "1.5.6";
        const char* word;
    };
    const auto with = [](auto change) {
        transport::Reply reply = good_reply();
        change(reply);
        return text_of(reply);
    };
    // For "expected version unreadable" the text is no JSON either, so health-version shows that
    // the expected version is parsed before the reply. In "creation time 0" both sides are 0 and
    // agree, yet zero is refused. The image matches with or without its prefix and with either
    // case of the drive letter, which is index 4 after the four prefix characters; the case of the
    // other path letters counts.
    const Row rows[] = {
        {.name = "as expected", .text = text_of(good_reply()), .word = ""},
        {.name = "executable without the prefix",
         .text = with([](auto& r) { r.executable = R"(C:\Program Files\Tavrix\tavrix.exe)"; }),
         .word = ""},
        {.name = "drive letter in lower case",
         .text = with([](auto& r) { r.executable[4] = 'c'; }),
         .word = ""},
        {.name = "reply over 64 KiB", .text = std::string(65537, ' '), .word = "health-reply"},
        {.name = "nonce in upper case",
         .text = text_of(good_reply()),
         .nonce = std::string(64, 'C'),
         .word = "health-reply"},
        {.name = "short nonce",
         .text = text_of(good_reply()),
         .nonce = std::string(63, 'c'),
         .word = "health-reply"},
        {.name = "process id 0", .text = text_of(good_reply()), .process_id = 0, .word = "health-reply"},
        {.name = "expected version unreadable",
         .text = "not json",
         .version = "1.5",
         .word = "health-version"},
        {.name = "not a reply", .text = R"({"schema":1})", .word = "health-reply"},
        {.name = "creation time 0",
         .text = with([](auto& r) { r.process_started = 0; }),
         .process_started = 0,
         .word = "health-identity"},
        {.name = "schema 2", .text = with([](auto& r) { r.schema = 2; }), .word = "health-identity"},
        {.name = "another process",
         .text = with([](auto& r) { r.process_id = 101; }),
         .word = "health-identity"},
        {.name = "another creation time",
         .text = with([](auto& r) { r.process_started += 1; }),
         .word = "health-identity"},
        {.name = "another nonce",
         .text = with([](auto& r) { r.nonce = std::string(64, 'd'); }),
         .word = "health-identity"},
        {.name = "another service",
         .text = with([](auto& r) { r.service = "tavrix"; }),
         .word = "health-identity"},
        {.name = "version with a leading zero",
         .text = with([](auto& r) { r.native_version = "1.05.6"; }),
         .word = "health-version"},
        {.name = "another image",
         .text = with([](auto& r) { r.executable = R"(C:\Other\tavrix.exe)"; }),
         .word = "health-image"},
        {.name = "image in other letter case",
         .text = with([](auto& r) { r.executable = R"(\\?\C:\program files\Tavrix\tavrix.exe)"; }),
         .word = "health-image"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test::word_of(check_reply(row.text, row.nonce, row.process_id, row.process_started,
                                            "Tavrix", row.version, image)),
                  row.word);
    }
}

// The worker differs from the host in process id and start time, which is allowed, but it must run
// the same image. The result holds the worker's values, 200 and started + 5, not the host's.
TEST(HealthReply, HostReplyNamesAnotherWorker) {
    ProcessIdentity host;
    host.process_id = pid;
    host.started = started;
    host.image = image;
    transport::HostReply reply{1, good_reply(), good_reply()};
    reply.worker.process_id = 200;
    reply.worker.process_started = started + 5;
    const auto checked =
        check_host_reply(transport::write_host_reply(reply).value(), nonce, host, "Tavrix", "1.5.6");
    ASSERT_TRUE(checked) << test::word_of(checked);
    EXPECT_EQ(checked->process_id, 200u);
    EXPECT_EQ(checked->process_started, started + 5);

    // Works on a copy, so the changes do not add up from one call to the next.
    const auto word_with = [&](auto change) {
        transport::HostReply bad = reply;
        change(bad);
        return std::string(test::word_of(
            check_host_reply(transport::write_host_reply(bad).value(), nonce, host, "Tavrix", "1.5.6")));
    };
    // This is the schema of the outer message; both inner replies keep schema 1.
    EXPECT_EQ(word_with([](auto& r) { r.schema = 2; }), "health-worker");
    // A worker with the host's own process id would be no separate process, so it is refused even
    // though the rest of its reply is good.
    EXPECT_EQ(word_with([](auto& r) { r.worker.process_id = pid; }), "health-worker");
    EXPECT_EQ(word_with([](auto& r) { r.worker.process_id = 0; }), "health-worker");
    // The worker's start time has no outside value to be compared with, so zero is the detectable
    // error, and it gets the word a single reply gets.
    EXPECT_EQ(word_with([](auto& r) { r.worker.process_started = 0; }), "health-identity");
    EXPECT_EQ(word_with([](auto& r) { r.worker.executable = R"(C:\Other\tavrix.exe)"; }), "health-image");
    // One byte more than 128 KiB, twice the 64 KiB limit of a single reply.
    EXPECT_EQ(test::word_of(check_host_reply(std::string(131073, ' '), nonce, host, "Tavrix", "1.5.6")),
              "health-reply");
    EXPECT_EQ(test::word_of(check_host_reply("[]", nonce, host, "Tavrix", "1.5.6")), "health-reply");
}

} // namespace
} // namespace vesk

// Global event streams, the peer-list events and the peer store.
#include "core_test_support.h"

#include <cstdio>

namespace standin::test {
namespace {

class EventsAndPeersTest : public CoreTest {
protected:
    void SetUp() override {
        // The base must run first: it installs the posting function and resets the core, and the
        // streams opened below belong to the state after that reset.
        CoreTest::SetUp();
        wire_start_global_event_stream(mainStream, text("main"));
        wire_start_global_event_stream(cmStream, text("cm"));
    }
    // The events posted to the main stream so far, each parsed from its text.
    std::vector<Json> mainEvents() {
        std::vector<Json> events;
        for (const auto& message : posted(mainStream)) {
            EXPECT_EQ(message[0], (Json{{"int32", 0}}));
            // Parses without exceptions, so a text that is not JSON gives a discarded value
            // instead of ending the test here.
            events.push_back(Json::parse(message[1].get<std::string>(), nullptr, false));
        }
        return events;
    }
    // Uses the same session id for every peer; what the callers need is the peer's place in the
    // recent list. The expected answer is an empty text with a true success flag.
    void addRecent(const std::string& id) {
        EXPECT_EQ(
            takeSync(wire_session_add_sync(uuid("00000000000000000000000000000001"), text(id), false, false,
                                           false, false, false, text(""), false, text(""), false, nullptr)),
            Json::array({"", true}));
    }
    const int64_t mainStream = newPort();
    const int64_t cmStream = newPort();
};

// The return value is the number of streams reached: 1 for "main", 0 for a name without a stream,
// and 2 for a null name, which goes to both. The text is passed on as it is, even when it is not
// JSON.
TEST_F(EventsAndPeersTest, PostedEventsReachOnlyTheStreamsOfThatName) {
    EXPECT_EQ(standin_post_event("main", "{\"name\":\"theme\",\"dark\":\"true\"}"), 1);
    EXPECT_EQ(standin_post_event("remote,3", "{}"), 0);
    EXPECT_EQ(standin_post_event(nullptr, "not json on purpose"), 2);
    EXPECT_EQ(posted(mainStream),
              (std::vector<Json>{Json::array({Json{{"int32", 0}}, "{\"name\":\"theme\",\"dark\":\"true\"}"}),
                                 Json::array({Json{{"int32", 0}}, "not json on purpose"})}));
    // One message here, the one sent to all, shows that the "main" event did not leak into this
    // stream.
    EXPECT_EQ(posted(cmStream).size(), 1u);
}

TEST_F(EventsAndPeersTest, LoadingPeersAnswersWithTheirEvents) {
    addRecent("111");
    addRecent("222");
    // Adding 111 again moves it to the front without a second entry, so the ids become "111,222"
    // and the renamed peer 222 is at index 1.
    addRecent("111");
    wire_main_set_peer_alias(newPort(), text("222"), text("Office"));
    wire_main_store_fav(newPort(), texts({"222"}));

    const int64_t recentPort = newPort();
    wire_main_load_recent_peers(recentPort);
    wire_main_load_fav_peers(newPort());
    // The call's own reply carries null. The list travels separately, as an event on the main
    // stream.
    EXPECT_EQ(reply(recentPort), Json::array({Json{{"int32", 0}}, nullptr}));

    const auto events = mainEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["name"], "load_recent_peers");
    EXPECT_EQ(events[0]["ids"], "111,222");
    const Json recent = Json::parse(events[0]["peers"].get<std::string>());
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[1]["id"], "222");
    EXPECT_EQ(recent[1]["alias"], "Office");
    EXPECT_EQ(events[1]["name"], "load_fav_peers");
    EXPECT_EQ(Json::parse(events[1]["peers"].get<std::string>())[0]["id"], "222");
}

// Without peers the "peers" text is "", not "[]", and the event has no "ids" key, so a reader must
// check for the empty text before parsing.
TEST_F(EventsAndPeersTest, AnEmptyListIsTheEmptyText) {
    wire_main_load_recent_peers(newPort());
    const auto events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], Json({{"name", "load_recent_peers"}, {"peers", ""}}));
}

TEST_F(EventsAndPeersTest, OnlineQueriesAnswerWithTheCallbackEvent) {
    // The configuration is written after SetUp's reset and still takes effect. Peers it does not
    // name count as offline: of the three asked for, 111 is online, and 222 and 333 are joined
    // with a comma as offline.
    writeConfig({{"onlines", {"111"}}});
    wire_query_onlines(newPort(), texts({"111", "222", "333"}));
    const auto events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              Json({{"name", "callback_query_onlines"}, {"onlines", "111"}, {"offlines", "222,333"}}));
}

// What the address books' sync with recent sessions reads: a session's peer and one stored from
// outside are both recent and new, and new only once.
TEST_F(EventsAndPeersTest, RecentPeersForTheBooksAreNewOnce) {
    addRecent("111");
    standin_add_recent_peer("222");
    const auto asyncValue = [](auto call) {
        const int64_t port = newPort();
        call(port);
        return reply(port)[1];
    };
    // Asking also uses the news up: the peers named in one answer are missing from the next, which
    // is then the empty text.
    const auto newStored = [&] {
        return asyncValue([](int64_t port) { wire_main_get_new_stored_peers(port); });
    };
    // The filter is a JSON list of ids. An empty list means no filter, so both peers come back;
    // ["111"] keeps that one alone.
    const auto forAb = [&](const char* filter) {
        const Json answer =
            asyncValue([filter](int64_t port) { wire_main_load_recent_peers_for_ab(port, text(filter)); });
        std::vector<std::string> ids;
        for (const Json& peer : Json::parse(answer.get<std::string>()))
            ids.push_back(peer["id"].get<std::string>());
        return ids;
    };
    // New peers come in the order they were added, the reverse of the most-recent-first order that
    // forAb gives for the same two.
    EXPECT_EQ(Json::parse(newStored().get<std::string>()), Json({"111", "222"}));
    EXPECT_EQ(newStored(), "") << "named once";
    EXPECT_EQ(forAb("[]"), (std::vector<std::string>{"222", "111"})) << "most recent first";
    EXPECT_EQ(forAb(R"(["111"])"), std::vector<std::string>{"111"});
    for (const char* id : {"111", "222"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(asyncValue([id](int64_t port) { wire_main_peer_exists(port, text(id)); }), true);
    }
    // Peer 111 is already stored, so adding it from outside does not make it new a second time.
    standin_add_recent_peer("111");
    EXPECT_EQ(newStored(), "") << "a known peer is not new again";
}

TEST_F(EventsAndPeersTest, HomePageAnswersComeFromTheConfiguration) {
    // Each of these keys feeds a different query below, so the answers can be told apart from
    // defaults. "lan_peers" is not returned by a call but arrives in an event after the discovery.
    writeConfig({{"error", "no network"},
                 {"video_conn_count", 2},
                 {"installed", false},
                 {"installed_lower_version", true},
                 {"lan_peers", Json::array({Json{{"id", "555"}, {"platform", "Linux"}}})}});
    const auto asyncText = [](auto call) {
        const int64_t port = newPort();
        call(port);
        return reply(port)[1].get<std::string>();
    };
    EXPECT_EQ(asyncText([](int64_t port) { wire_main_get_error(port); }), "no network");
    EXPECT_EQ(
        Json::parse(asyncText([](int64_t port) { wire_main_get_connect_status(port); }))["video_conn_count"],
        2);
    EXPECT_EQ(takeSync(wire_main_is_installed())[0], false);
    EXPECT_EQ(takeSync(wire_main_is_installed_lower_version())[0], true);
    // The second id ends in a backslash and the letter r, not a carriage return. Both suffixed
    // forms lose their ending, and an id without one passes through unchanged.
    for (const char* id : {"123/r", "123\\r", "123"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(asyncText([id](int64_t port) { wire_main_handle_relay_id(port, text(id)); }), "123");
    }
    // One call serves several requests: the key names the request, and some keys carry an argument
    // after a colon. The answers are JSON text, checked here mainly for the field a caller relies
    // on.
    const auto common = [&](const char* key) {
        return Json::parse(asyncText([key](int64_t port) { wire_main_get_common(port, text(key)); }));
    };
    EXPECT_TRUE(common("vxn-verify-update:{\"a\":1}").contains("verified"));
    EXPECT_TRUE(common("vxn-prepare-update:x").contains("directory"));
    EXPECT_TRUE(common("vxn-installation-status")["installation"].contains("service_state"));
    EXPECT_EQ(common("vxn-start-update:x")["status"], "not-started");
    EXPECT_TRUE(common("vxn-update-result").contains("receipt"));

    // The result comes as an event, with the peers as JSON text inside it. A count of one also
    // shows that none of the queries above posted to the main stream.
    wire_main_discover(newPort());
    const auto events = mainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "load_lan_peers");
    EXPECT_EQ(Json::parse(events[0]["peers"].get<std::string>())[0]["id"], "555");
}

TEST_F(EventsAndPeersTest, RememberedPasswordsAreHashedAndCanBeForgotten) {
    // The password is given in plain text here, so the test can search for it in both places where
    // it might leak: the record handed to callers and the file on disk.
    writeConfig({{"recent_peers", {{{"id", "555"}, {"hostname", "lab"}, {"password", "s3cret-pass"}}}}});
    const auto hasPassword = [] {
        const int64_t port = newPort();
        wire_main_peer_has_password(port, text("555"));
        return reply(port)[1];
    };
    EXPECT_EQ(hasPassword(), true);
    // The JSON element converts to a string, which is searched as raw text below. That finds the
    // password under whatever key it might sit.
    const std::string record = takeSync(wire_main_get_peer_sync(text("555")))[0];
    EXPECT_EQ(Json::parse(record)["info"]["hostname"], "lab");
    EXPECT_EQ(record.find("s3cret"), std::string::npos);
    std::FILE* file = std::fopen((home / "peers.json").c_str(), "r");
    ASSERT_NE(file, nullptr);
    // The buffer holds up to 65536 bytes and is then cut to what was read, so the search covers
    // the file's content and not the padding.
    std::string stored(1 << 16, '\0');
    stored.resize(std::fread(stored.data(), 1, stored.size(), file));
    std::fclose(file);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    // The reply is not awaited here; hasPassword() drains the worker before it reads its own
    // answer.
    wire_main_forget_password(newPort(), text("555"));
    EXPECT_EQ(hasPassword(), false);
}

TEST_F(EventsAndPeersTest, AStreamWhosePortWasClosedGetsNoFurtherEvents) {
    const int64_t closed = newPort();
    wire_start_global_event_stream(closed, text("view camera"));
    refusePort(closed);
    // The first event still counts the stream as reached, because the refusal is known only once
    // the message is delivered. The drain lets that happen, the stream is dropped, and the second
    // event reaches 0 streams. Without the drain, the second count could come too early.
    EXPECT_EQ(standin_post_event("view camera", "{}"), 1);
    standin_drain();
    EXPECT_EQ(standin_post_event("view camera", "{}"), 0);
}

} // namespace
} // namespace standin::test

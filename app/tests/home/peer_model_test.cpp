/*
 * Tests peer records and the lists that hold them. Records are decoded from JSON by per-key rules,
 * and the text decoder, with its quick and general readers, is held to the same result as
 * Peer::fromJson. The list tests build events as JSON, fire them through a real event router and
 * then look at the records, their online flags and the number of notifications. Lists must be
 * registered before an event is fired, and an online answer changes only records that a list
 * already holds.
 */
#include "async_test_helper.h"
#include "log_capture.h"

#include "models/global_peer_lists.h"
#include "models/peer_match.h"
#include "models/peer_model.h"
#include "models/peers_text_decoder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Json = nlohmann::ordered_json;
using testing_support::await;

// A window's event registry without a core.
struct Registry {
    // Declared first in each test that uses it, because the function from registrar() keeps a
    // pointer to this object and the lists are built from that function.
    GlobalEventRouter router;
    Peers::Registrar registrar()
    {
        return [this](const QString& name, const QString& tag, GlobalEventHandler handler) {
            return router.registerEventHandler(name, tag, std::move(handler));
        };
    }
    // Waits for the router's task, so a test can look at the lists on the next line.
    void fire(const Json& event) { await(router.tryHandle(event)); }
};

Json peerList(std::initializer_list<const char*> ids)
{
    Json list = Json::array();
    for (const char* id : ids)
        list.push_back(Json{{"id", id}});
    return list;
}

// The peers travel as a JSON text inside the event, not as a nested array, hence the dump().
Json load(const char* name, const Json& peers)
{
    return Json{{"name", name}, {"peers", peers.dump()}};
}

// Both arguments are comma-separated id texts, such as "1,3"; an empty text names nobody.
Json onlines(const char* on, const char* off)
{
    return Json{{"name", "callback_query_onlines"}, {"onlines", on}, {"offlines", off}};
}

// Marks an online record with a trailing "+", so one comparison covers order, ids and states: "2+"
// is peer 2 online.
QStringList idsOf(const Peers& list)
{
    QStringList ids;
    for (const Peer& peer : list.peers())
        ids << peer.id + (peer.online ? "+" : "");
    return ids;
}

TEST(PeerRecord, DecodesEachKeyByItsOwnRule)
{
    // The keys differ in strictness. A wrong type in id, alias, tags or same_server refuses the
    // whole record, while a wrong note just reads as empty. forceAlwaysRelay is true for the text
    // "true" alone, so a JSON true counts as false. same_server has three states: false is a known
    // answer, and null leaves it unset.
    const struct {
        const char* name;
        const char* json;
        bool fails;
        std::function<bool(const Peer&)> check;
    } rows[] = {
        {"missing and null texts", R"({"hash":null})", false,
         [](const Peer& p) { return p.id.isEmpty() && p.hash.isEmpty() && p.tags == Json::array(); }},
        {"number id", R"({"id":7})", true, {}},
        {"boolean alias", R"({"alias":true})", true, {}},
        {"relay text true", R"({"forceAlwaysRelay":"true"})", false,
         [](const Peer& p) { return p.forceAlwaysRelay; }},
        {"relay boolean true", R"({"forceAlwaysRelay":true})", false,
         [](const Peer& p) { return !p.forceAlwaysRelay; }},
        {"relay text Y", R"({"forceAlwaysRelay":"Y"})", false,
         [](const Peer& p) { return !p.forceAlwaysRelay; }},
        {"number note", R"({"note":7})", false, [](const Peer& p) { return p.note.isEmpty(); }},
        {"tags kept whole", R"({"tags":["a",1,{"b":2}]})", false,
         [](const Peer& p) { return p.tags == Json::parse(R"(["a",1,{"b":2}])"); }},
        {"tags a text", R"({"tags":"a"})", true, {}},
        {"same_server false", R"({"same_server":false})", false,
         [](const Peer& p) { return p.same_server == false; }},
        {"same_server null", R"({"same_server":null})", false, [](const Peer& p) { return !p.same_server; }},
        {"same_server text", R"({"same_server":"true"})", true, {}},
        {"not an object", R"(["id"])", true, {}},
        {"object alias", R"({"alias":{"a":1}})", true, {}},
        {"nested tags and other keys",
         R"({"id":"9","tags":[["x",{"y":[1]}],null],"extra":{"z":[1,2]},"note":[1]})", false,
         [](const Peer& p) { return p.id == "9" && p.tags == Json::parse(R"([["x",{"y":[1]}],null])"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Json json = Json::parse(row.json);
        // A load event's text is read by the same rules, straight from the text.
        LogCapture log;
        // The row becomes the single element of an array. A refused element is logged and left
        // out, so failing rows give an empty vector here although Peer::fromJson throws on the
        // same object.
        const std::vector<Peer> read = decodePeersText(std::string("[") + row.json + "]");
        if (row.fails) {
            EXPECT_THROW(Peer::fromJson(json), std::invalid_argument);
            EXPECT_TRUE(read.empty());
            EXPECT_TRUE(log.contains("peers(): "));
            continue;
        }
        const Peer peer = Peer::fromJson(json);
        EXPECT_FALSE(peer.online);
        EXPECT_TRUE(row.check(peer));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].toJson(), peer.toJson());
    }
    // Unlike a bad element, a text that is not one complete array makes the whole call throw.
    // "[]x" fails because of what follows the closing bracket.
    for (const char* text : {"[", "{}", "\"x\"", "1", "[1,", "[]x"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodePeersText(text), std::invalid_argument);
    }
}

// The common plain form is read by a quick reader and everything else by the general one; an
// unknown key holding an escape sends a text to the general reader, so each row compares both.
TEST(PeerRecord, TheQuickAndTheGeneralReaderGiveTheSameRecords)
{
    // Turns a refused text into nullopt, which keeps it apart from an accepted text with no
    // records, an empty array.
    const auto records = [](const std::string& text) -> std::optional<Json> {
        try {
            Json out = Json::array();
            for (const Peer& peer : decodePeersText(text))
                out.push_back(peer.toJson());
            return out;
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    };
    // The rule both follow: Peer::fromJson over the parsed text, a refused element left out.
    const auto viaDocument = [](const std::string& text) {
        Json out = Json::array();
        for (const Json& element : Json::parse(text)) {
            try {
                out.push_back(Peer::fromJson(element).toJson());
            } catch (const std::invalid_argument&) {
            }
        }
        return out;
    };
    // Many rows repeat a key, where the last value decides even when an earlier one has the wrong
    // type: "id":7 followed by "id":"a" is a good record, and the reverse order is refused. A
    // reader that gave up at the first bad value would differ from the parsed document, which
    // holds only the last one.
    for (const char* body : {
             R"("id":"1","tags":["a","b"],"same_server":true,"forceAlwaysRelay":"true","note":"n")",
             R"( "id" : "1" , "tags" : [ ] , "same_server" : false )",
             R"("id":"a","id":null)",
             R"("tags":["x"],"tags":null)",
             R"("note":"n","note":null)",
             R"("forceAlwaysRelay":"true","forceAlwaysRelay":null)",
             R"("same_server":true,"same_server":null)",
             R"("id":7,"id":"a")",
             R"("id":"a","id":7)",
             R"("tags":5,"tags":["x"])",
             R"("same_server":"yes","hash":"h","same_server":false)",
             R"("hostname":"B\u00fcro")",
             "\"hostname\":\"B\xc3\xbcro\"",
             "\"alias\":\"\x7f\"",
             R"("id":7)",
             R"("tags":["a",1])",
             R"("unknown":[1,{"a":2}],"other":true)",
         }) {
        SCOPED_TRACE(body);
        const std::string quickText = std::string("[{") + body + "}]";
        // An unknown key holding an escape: only the general reader takes the text.
        const std::string generalText = std::string("[{") + body + R"(,"zz":"\u0041"}])";
        std::vector<Peer> unused;
        // Makes sure the comparison means something: if the quick reader took this text too, both
        // results would come from the same code.
        ASSERT_FALSE(decodeCommonPeersText(generalText, unused));
        const std::optional<Json> quick = records(quickText);
        const std::optional<Json> general = records(generalText);
        // Even rows with a refused record must yield a list, since only a broken text gives
        // nullopt.
        ASSERT_TRUE(quick && general);
        EXPECT_EQ(*quick, viaDocument(quickText));
        EXPECT_EQ(*general, viaDocument(generalText));
    }
    std::vector<Peer> common;
    // Calls the quick reader directly, to show that it handles a repeated key itself and does not
    // pass the text on.
    ASSERT_TRUE(decodeCommonPeersText(R"([{"id":"a","id":null}])", common));
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(common[0].id, "") << "a later null replaces the text";
    EXPECT_EQ(records(" [ ] "), Json::array());
    // These break the text as a whole: a trailing comma, a missing bracket, a raw control
    // character, a byte that is not UTF-8 and extra text after the array. The 0x7f in the rows
    // above is accepted, because JSON bars only raw characters below U+0020.
    for (const std::string text : {R"([{"id":"1"},])", R"([{"id":"1"})", "[{\"id\":\"a\x01\"}]",
                                   "[{\"id\":\"\xff\"}]", R"([{"id":"1"}] x)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(records(text), std::nullopt);
    }
}

TEST(PeerRecord, WritesItsJsonFormsInTheirKeyOrder)
{
    Peer peer = Peer::fromJson(Json::parse(
        R"({"id":"42","hash":"h","alias":"Desk","tags":["t"],"forceAlwaysRelay":"true","loginName":"ann","device_group_name":"g","same_server":true})"));
    // Set so that the dump below shows that the online state is not part of the stored form.
    peer.online = true;
    // Comparing the dumped text checks key order as well as values. The relay flag is written as
    // the text "true", the one form that fromJson reads back as true.
    EXPECT_EQ(
        peer.toJson().dump(),
        R"({"id":"42","hash":"h","password":"","username":"","hostname":"","platform":"","alias":"Desk",)"
        R"("tags":["t"],"forceAlwaysRelay":"true","rdpPort":"","rdpUsername":"","loginName":"ann",)"
        R"("device_group_name":"g","note":"","same_server":true})");
    EXPECT_EQ(Peer().toJson().at("same_server"), nullptr);
    EXPECT_EQ(Peer().toJson().at("forceAlwaysRelay"), "false");
    // The argument decides whether the hash is added: six keys without it, seven with it, and the
    // hash comes last so the order of the others stays the same.
    EXPECT_EQ(peer.toCustomJson(false).dump(),
              R"({"id":"42","username":"","hostname":"","platform":"","alias":"Desk","tags":["t"]})");
    EXPECT_EQ(peer.toCustomJson(true).size(), 7u);
    EXPECT_EQ(peer.toCustomJson(true).items().begin().key(), "id");
    EXPECT_EQ(std::prev(peer.toCustomJson(true).end()).key(), "hash");

    // The group cache form carries only six keys, so reading it back leaves alias, tags and
    // same_server at their defaults.
    const Peer back = Peer::fromJson(peer.toGroupCacheJson());
    EXPECT_EQ(
        peer.toGroupCacheJson().dump(),
        R"({"id":"42","username":"","hostname":"","platform":"","loginName":"ann","device_group_name":"g"})");
    EXPECT_EQ(back.loginName, "ann");
    EXPECT_EQ(back.device_group_name, "g");
    EXPECT_TRUE(back.alias.isEmpty());
    EXPECT_EQ(back.tags, Json::array());
    EXPECT_FALSE(back.same_server);

    // The alias stands in for the id as long as it is not empty.
    EXPECT_EQ(peer.getId(), "Desk");
    peer.alias.clear();
    EXPECT_EQ(peer.getId(), "42");
    const Peer copied = Peer::copy(peer);
    // Changing the source after the copy shows that the copy has its own tags; the online flag,
    // which no JSON form above carries, was copied too.
    peer.tags.push_back("u");
    EXPECT_TRUE(copied.online);
    EXPECT_EQ(copied.tags.size(), 1u);
}

TEST(PeerLists, RegisterOnlineAnswersFirstUnderTheListsName)
{
    Registry registry;
    // Starts before the lists are built, because they register while being constructed and the log
    // lines are the evidence for the order.
    LogCapture log;
    GlobalPeerLists lists(registry.registrar());
    QStringList registered;
    for (const QString& line : log.lines()) {
        if (line.startsWith("registerEventHandler"))
            registered << line;
    }
    EXPECT_EQ(registered, (QStringList{"registerEventHandler callback_query_onlines recent peer",
                                       "registerEventHandler load_recent_peers recent peer",
                                       "registerEventHandler callback_query_onlines fav peer",
                                       "registerEventHandler load_fav_peers fav peer",
                                       "registerEventHandler callback_query_onlines discovered peer",
                                       "registerEventHandler load_lan_peers discovered peer"}));

    // A second list of the same name gets neither event.
    Peers twin(QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"), registry.registrar());
    registry.fire(load("load_recent_peers", peerList({"1"})));
    EXPECT_EQ(idsOf(lists.recentPeersModel), QStringList{"1"});
    EXPECT_TRUE(twin.peers().empty());
    EXPECT_TRUE(lists.favoritePeersModel.peers().empty());
}

TEST(PeerLists, ReloadsKeepKnownOnlineStatesAndNotifyWithLoad)
{
    Registry registry;
    Peers list(QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"), registry.registrar());
    QList<UpdateEvent> notified;
    list.addListener([&] { notified << list.event(); });

    registry.fire(load("load_recent_peers", peerList({"1", "2"})));
    registry.fire(onlines("2", ""));
    Json event = load("load_recent_peers", peerList({"2", "3"}));
    // This optional member carries ids apart from the records. The later loads come without it,
    // and ids() is empty again after them.
    event["ids"] = "2,3,";
    registry.fire(event);
    // Peer 2 was online before the reload and keeps that state although the loaded text says
    // nothing of it; peer 3 is new and starts offline.
    EXPECT_EQ(idsOf(list), (QStringList{"2+", "3"}));
    EXPECT_EQ(list.ids(), (QStringList{"2", "3", ""})) << "split untrimmed, a trailing comma gives \"\"";
    EXPECT_EQ(notified, (QList<UpdateEvent>{UpdateEvent::load, UpdateEvent::online, UpdateEvent::load}));

    // An empty array and an empty text both count as a load with no peers. Each empties the list
    // and notifies, which takes the count from three to five.
    registry.fire(load("load_recent_peers", Json::array()));
    registry.fire(Json{{"name", "load_recent_peers"}, {"peers", ""}});
    EXPECT_TRUE(list.peers().empty());
    EXPECT_TRUE(list.ids().empty());
    EXPECT_EQ(notified.size(), 5);
}

TEST(PeerLists, BadLoadsFallBackWithoutHarmingOtherLists)
{
    Registry registry;
    GlobalPeerLists lists(registry.registrar());
    Peers& recent = lists.recentPeersModel;
    int notified = 0;
    recent.addListener([&] { ++notified; });
    registry.fire(load("load_recent_peers", peerList({"1"})));
    registry.fire(load("load_fav_peers", peerList({"9"})));

    LogCapture log;
    // A bad record drops only itself.
    registry.fire(Json{{"name", "load_recent_peers"}, {"peers", R"([{"id":"2"},{"id":3},"x",{"id":"4"}])"}});
    EXPECT_EQ(idsOf(recent), (QStringList{"2", "4"}));
    EXPECT_TRUE(log.contains("peers(): "));
    EXPECT_EQ(notified, 2);

    // Two kinds of bad event are told apart. If peers is a text, it is taken as a load even when
    // it can't be decoded, so the list is emptied and listeners hear of it. If peers is missing or
    // not a text, the list and its listeners are left alone.
    const struct {
        const char* name;
        Json event;
        int notifies;
        QStringList after;
    } rows[] = {
        {"invalid JSON empties", Json{{"name", "load_recent_peers"}, {"peers", "[{"}}, 1, {}},
        {"an object empties", Json{{"name", "load_recent_peers"}, {"peers", "{}"}}, 1, {}},
        {"no peers text changes nothing", Json{{"name", "load_recent_peers"}}, 0, {"5"}},
        {"a number changes nothing", Json{{"name", "load_recent_peers"}, {"peers", 1}}, 0, {"5"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from the single peer 5, so an unchanged list can be told from an
        // emptied one. The count is read after this load to leave its own notification out.
        registry.fire(load("load_recent_peers", peerList({"5"})));
        const int before = notified;
        try {
            registry.fire(row.event);
        } catch (const std::exception&) {
            // The handler's own task fails; the router logs it.
        }
        EXPECT_EQ(notified - before, row.notifies);
        EXPECT_EQ(idsOf(recent), row.after);
    }
    EXPECT_EQ(idsOf(lists.favoritePeersModel), QStringList{"9"});
}

TEST(PeerLists, OnlineAnswersSwitchEveryMatchingRecordOnce)
{
    Registry registry;
    GlobalPeerLists lists(registry.registrar());
    // The test keeps its own pointer to the list that the getter hands out. No load event is fired
    // for the book, so a change seen through this pointer shows that online answers work on the
    // getter's records in place.
    auto shared = std::make_shared<PeerList>(PeerList{Peer::fromJson(Json{{"id", "1"}})});
    Peers book(QStringLiteral("address book peer"), QStringLiteral("load_address_book_peers"),
               registry.registrar(), [shared] { return shared; });
    int notified = 0;
    lists.recentPeersModel.addListener([&] { ++notified; });
    // Peer 1 appears twice on purpose: an answer must reach both records, not stop at the first
    // match.
    registry.fire(load("load_recent_peers", peerList({"1", "2", "1"})));
    notified = 0;

    // Id 3 is in no list and is passed over, and 2 was already offline. Two records switch to
    // online, yet the listener is called once for the whole answer.
    registry.fire(onlines("1,3", "2"));
    EXPECT_EQ(idsOf(lists.recentPeersModel), (QStringList{"1+", "2", "1+"}));
    EXPECT_TRUE(shared->front().online) << "the book's own record changes";
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(lists.recentPeersModel.event(), UpdateEvent::online);

    registry.fire(onlines("1", ""));
    EXPECT_EQ(notified, 1) << "a repeated answer notifies nobody";

    LogCapture log;
    // An answer needs both texts. With offlines missing, or a number, nothing is applied, so 2
    // stays offline even though onlines names it.
    registry.fire(Json{{"name", "callback_query_onlines"}, {"onlines", "2"}});
    registry.fire(Json{{"name", "callback_query_onlines"}, {"onlines", "2"}, {"offlines", 1}});
    EXPECT_EQ(idsOf(lists.recentPeersModel), (QStringList{"1+", "2", "1+"}));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(log.contains("callback_query_onlines"));

    registry.fire(onlines("", "1"));
    EXPECT_EQ(idsOf(lists.recentPeersModel), (QStringList{"1", "2", "1"}));
    EXPECT_FALSE(shared->front().online);
}

TEST(PeerLists, ListsWithAGetterTakeTheModelsListOnEveryLoad)
{
    Registry registry;
    auto shared = std::make_shared<PeerList>();
    bool none = false;
    // The getter captures by reference, so setting none later changes what the next load receives.
    Peers group(QStringLiteral("group peer"), QStringLiteral("load_group_peers"), registry.registrar(),
                [&]() -> std::shared_ptr<PeerList> { return none ? nullptr : shared; });
    shared->push_back(Peer::fromJson(Json{{"id", "7"}}));
    // The event carries no peers text, since a list with a getter asks it instead. The addresses
    // are compared next because the list must share the model's object and not hold a copy.
    registry.fire(Json{{"name", "load_group_peers"}});
    EXPECT_EQ(&group.peers(), shared.get());
    EXPECT_EQ(idsOf(group), QStringList{"7"});
    // A getter that returns null gives an empty list, not the records from the previous load.
    none = true;
    registry.fire(Json{{"name", "load_group_peers"}});
    EXPECT_TRUE(group.peers().empty());
}

TEST(PeerRecord, MatchesPeersByTheirTextsAndNotesOnlyOnBookTabs)
{
    Peer peer;
    peer.id = "123456789";
    peer.hostname = "Build-Host";
    peer.username = "Alice";
    peer.alias = "Office";
    peer.note = "Second Floor";

    // Matching ignores case and finds parts of a text, so "345" hits the id and "offi" the alias.
    // An empty search matches. "floor" occurs only in the note, which counts on the ab and group
    // tabs and not on the other three.
    const struct {
        const char* search;
        bool recent;
        bool addressBook;
    } rows[] = {
        {"", true, true},     {"345", true, true},    {"build-h", true, true},   {"alice", true, true},
        {"offi", true, true}, {"floor", false, true}, {"nothing", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.search);
        EXPECT_EQ(matchPeer(row.search, peer, PeerTabIndex::recent), row.recent);
        EXPECT_EQ(matchPeer(row.search, peer, PeerTabIndex::fav), row.recent);
        EXPECT_EQ(matchPeer(row.search, peer, PeerTabIndex::lan), row.recent);
        EXPECT_EQ(matchPeer(row.search, peer, PeerTabIndex::ab), row.addressBook);
        EXPECT_EQ(matchPeer(row.search, peer, PeerTabIndex::group), row.addressBook);
    }
}

TEST(PeerRecord, PeersReadFromJsonTolerateMissingAndWrongMembers)
{
    // One record mixes good and bad members, to show that a wrong note costs only the note and
    // that a non-text tag is kept.
    const Peer peer = Peer::fromJson(nlohmann::ordered_json::parse(
        R"({"id":"42","alias":"Desk","forceAlwaysRelay":"true","note":7,"tags":["a",1,"b"],"same_server":false})"));
    EXPECT_EQ(peer.id, "42");
    EXPECT_EQ(peer.alias, "Desk");
    EXPECT_EQ(peer.hostname, "");
    EXPECT_EQ(peer.note, "") << "a note that is not a text reads empty";
    EXPECT_TRUE(peer.forceAlwaysRelay);
    EXPECT_EQ(peer.tags, Json::parse(R"(["a",1,"b"])")) << "tags are kept as they came";
    EXPECT_EQ(peer.same_server, false);
    EXPECT_FALSE(peer.online);

    EXPECT_FALSE(
        Peer::fromJson(nlohmann::ordered_json::parse(R"({"forceAlwaysRelay":"Y"})")).forceAlwaysRelay);
}

} // namespace

// The legacy book against the test server's whole-book routes: the pull's body rules, the push's
// success rule, local changes pushed whole, and pushes kept in order.
#include "account_fixture.h"
#include "fake_ab_host.h"

#include "models/legacy_ab.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

// Runs the legacy book against a server that stores each book as one text, so a pull replaces the
// local lists and a change sends the whole book back. Tests edit the book, script single answers
// for odd cases, and then compare the server's copy, the requests sent and the toasts recorded by
// the fake host. The token is set directly, without a sign-in, and the host must have its core
// before the first pull or push.
class LegacyAbTest : public AccountFixture {
protected:
    void SetUp() override
    {
        // Must come first: the server and account used below belong to the base fixture.
        AccountFixture::SetUp();
        Json fixture = smallFixture();
        // tag_colors is itself a text holding JSON, and the book is dumped to a text again when
        // stored, so colours are encoded twice. 4278190335 is 0xFF0000FF. Home has no colour on
        // purpose, for the pull to fill in.
        const Json book{{"tags", {"work", "home"}},
                        {"peers",
                         {{{"id", "111"}, {"alias", "desk"}, {"tags", {"work"}}, {"hash", "h1"}},
                          {{"id", "222"}, {"tags", {"home", "work"}}}}},
                        {"tag_colors", R"({"work":4278190335})"}};
        fixture["address_books"] = {{"legacy", {{"alice", book.dump()}}}};
        server.setFixture(fixture);
        setToken(kToken);
        host.core = account.get();
        host.current = "Legacy address book";
    }

    // Serves one request to /api/ab, pull or push alike; the next one reaches the stored book
    // again. It must therefore be queued right before the call it is meant for.
    void scriptOnce(int status, const QByteArray& body, int delayMs = 0)
    {
        IdApiTestServer::Script script;
        script.status = status;
        script.body = body;
        script.once = true;
        script.delayMs = delayMs;
        server.script("/api/ab", script);
    }
    static QStringList ids(const BaseAb& book)
    {
        QStringList out;
        for (const Peer& peer : *book.peers.value())
            out.append(peer.id);
        return out;
    }
    // The book the server keeps now, read by a fresh pull.
    Json serverBook()
    {
        // A separate book, so the result is what the server holds and not the local lists of the
        // book under test. It costs one request, so count requests before calling this.
        LegacyAb reader(host);
        EXPECT_TRUE(await(reader.pullAbImpl(true)));
        return reader._serialize();
    }

    // Declared before the book, which takes it in its constructor; members are built in this order
    // and destroyed in reverse.
    FakeHost host;
    LegacyAb book{host};
};

TEST_F(LegacyAbTest, APullFollowsTheBodyAndKeepsOnlineMarks)
{
    ASSERT_TRUE(await(book.pullAbImpl(false)));
    EXPECT_EQ(ids(book), QStringList({"111", "222"}));
    EXPECT_EQ(book.tags.value(), QStringList({"work", "home"}));
    EXPECT_EQ(book.tagColors.value().value("work"), 4278190335);
    EXPECT_TRUE(book.tagColors.value().contains("home")) << "a tag without a colour gets one";
    EXPECT_EQ(server.requestsTo("/api/ab").front().header("Accept-Encoding"), QByteArray("gzip"));
    book.peers.value()->front().online = true;

    // The rows share one book and depend on their order: each starts from the peers the row before
    // left. The first five leave 111 and 222 alone, the sixth swaps 222 for 333 although its
    // status is 500, and the last empties the list. The result and the error are separate: an
    // empty body returns false without an error text.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        bool result;
        QStringList ids;
        bool error;
    } rows[] = {
        {"empty body: kept", 200, "", false, {"111", "222"}, false},
        {"data null: kept", 200, R"({"data":"null"})", true, {"111", "222"}, false},
        {"neither error nor data", 200, "{}", false, {"111", "222"}, false},
        {"an error", 200, R"({"error":"no book"})", false, {"111", "222"}, true},
        {"data not a text", 200, R"({"data":5})", false, {"111", "222"}, true},
        {"status untested",
         500,
         R"({"data":"{\"peers\":[{\"id\":\"111\"},{\"id\":\"333\"}]}"})",
         true,
         {"111", "333"},
         false},
        {"NULL in capitals: emptied", 200, "NULL", false, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        book.pullError.set("");
        scriptOnce(row.status, row.body);
        EXPECT_EQ(await(book.pullAbImpl(false)), row.result);
        EXPECT_EQ(ids(book), row.ids);
        EXPECT_EQ(!book.pullError.value().isEmpty(), row.error) << book.pullError.value().toStdString();
    }
    // The last row emptied the book, so it is pulled again from the store before the online mark
    // is set.
    ASSERT_TRUE(await(book.pullAbImpl(false)));
    book.peers.value()->front().online = true;
    // The pulled data says nothing about being online, so the mark on 111 can only come from the
    // peer it replaces.
    scriptOnce(200, R"({"data":"{\"peers\":[{\"id\":\"111\"},{\"id\":\"222\"}]}"})");
    await(book.pullAbImpl(false));
    EXPECT_TRUE(book.peers.value()->front().online) << "a pulled peer keeps its online mark";
    EXPECT_FALSE(book.peers.value()->back().online);

    scriptOnce(401, R"({"error":"Invalid token"})");
    await(book.pullAbImpl(true));
    EXPECT_EQ(host.resets, 0) << "quiet, no error shown";
    // Queued again because the quiet pull used up the first 401. Only this pull, which shows its
    // errors, resets the user.
    scriptOnce(401, R"({"error":"Invalid token"})");
    await(book.pullAbImpl(false));
    EXPECT_EQ(host.resets, 1);
}

TEST_F(LegacyAbTest, APushSucceedsOnAnEmptyOrNullBodyElseOnNoError)
{
    // An empty or NULL body counts as success. Otherwise both the status and an error member
    // decide: 200 with {} succeeds, and 500 with {} fails with the status as its text.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        bool result;
        const char* error;
    } rows[] = {
        {"200 empty", 200, "", true, ""},
        {"200 NULL", 200, "NULL", true, ""},
        {"200 object", 200, "{}", true, ""},
        {"200 error", 200, R"({"error":"read only"})", false, "push_ab_failed_tip: read only"},
        {"500 no error", 500, "{}", false, "push_ab_failed_tip: HTTP 500"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host.toasts.clear();
        host.plainToasts.clear();
        scriptOnce(row.status, row.body);
        EXPECT_EQ(await(book.pushAb()), row.result);
        EXPECT_EQ(book.pushError.value(), row.error);
        // A push shows exactly one message: an error toast on failure or a plain one on success.
        EXPECT_EQ(host.toasts.size(), row.result ? 0 : 1);
        EXPECT_EQ(host.plainToasts, row.result ? QStringList({"Successful"}) : QStringList());
    }
    host.toasts.clear();
    scriptOnce(500, "{}");
    EXPECT_FALSE(await(book.pushAb(false, false)));
    EXPECT_TRUE(host.toasts.isEmpty()) << "a silent push shows nothing";
    host.signedIn = false;
    server.clearRequestLog();
    EXPECT_FALSE(await(book.pushAb()));
    EXPECT_TRUE(server.requestLog().empty()) << "nobody signed in: no request";
}

TEST_F(LegacyAbTest, ChangesEditTheBookAndPushItWhole)
{
    ASSERT_TRUE(await(book.pullAbImpl(false)));
    // The group knows 222 with a host name and a user name. Adding the peer takes only what it
    // lacks, so group-host is filled in while its own u2 stays.
    Peer grouped;
    grouped.id = "222";
    grouped.hostname = "group-host";
    grouped.username = "group-user";
    host.group->push_back(grouped);

    const Json added{{"id", "222"}, {"alias", "lab"}, {"username", "u2"}, {"password", "pw"}, {"note", "x"}};
    EXPECT_EQ(await(book.addPeers({added, {{"id", "333"}, {"password", "pw"}}})), std::nullopt);
    EXPECT_TRUE(await(book.renameTag("work", "job")));
    // The rename above created job, so this one is refused with a toast and nothing is pushed.
    EXPECT_FALSE(await(book.renameTag("home", "job")));
    EXPECT_EQ(host.toasts, QStringList({"Tag job already exists"}));
    EXPECT_TRUE(await(book.setTagColor("home", 7)));
    EXPECT_TRUE(await(book.setTagColor("nowhere", 9))) << "pushed, nothing stored";
    // Takes home from the tag list, from its colours and from 222, whose tags go from home, job to
    // job alone.
    EXPECT_TRUE(await(book.deleteTag("home")));
    EXPECT_TRUE(await(book.changeAlias("111", "office")));
    EXPECT_FALSE(await(book.changeAlias("999", "x")));
    EXPECT_FALSE(await(book.changeNote("111", "n"))) << "the pushed book carries no notes";
    EXPECT_TRUE(await(book.deletePeers({"333"})));

    // Read before serverBook(), whose own pull would otherwise be the last request to this route.
    const Json pushed = Json::parse(server.requestsTo("/api/ab").back().body.toStdString());
    ASSERT_TRUE(pushed.at("data").is_string()) << "the book goes as a text";
    const Json kept = serverBook();
    EXPECT_EQ(kept.at("tags"), Json({"job"}));
    EXPECT_EQ(Json::parse(kept.at("tag_colors").get<std::string>()), Json({{"job", 4278190335}}));
    // Member order matters here: ordered_json compares objects in the order of their keys. Fields
    // a peer never had are written as empty texts.
    const Json expected = Json::parse(R"([
        {"id":"111","username":"","hostname":"","platform":"","alias":"office","tags":["job"],"hash":"h1"},
        {"id":"222","username":"u2","hostname":"group-host","platform":"","alias":"lab","tags":["job"],"hash":""}])");
    EXPECT_EQ(kept.at("peers"), expected) << "merged, filled from the group, no password or note";
    // The successful calls are one add, one rename, two colours, one tag deletion, one alias and
    // one peer deletion. The three refused calls add none.
    EXPECT_EQ(host.plainToasts.size(), 7);

    host.plainToasts.clear();
    server.clearRequestLog();
    // h1 is the hash the fixture gave 111, so this returns true without any work to send.
    EXPECT_TRUE(await(book.changePersonalHashPassword("111", "h1")));
    EXPECT_TRUE(server.requestLog().empty()) << "an unchanged hash pushes nothing";
    EXPECT_TRUE(await(book.changePersonalHashPassword("111", "h2")));
    EXPECT_EQ(server.requestLog().size(), 1u);
    EXPECT_TRUE(host.plainToasts.isEmpty()) << "a hash change pushes silently";
}

TEST_F(LegacyAbTest, ASyncAddsAndMergesAndPushesOnlyOnAChange)
{
    ASSERT_TRUE(await(book.pullAbImpl(false)));
    server.clearRequestLog();
    // 111 already has the alias desk, which a recent peer's alias doesn't replace, so this sync
    // changes nothing.
    Peer aliasOnly;
    aliasOnly.id = "111";
    aliasOnly.alias = "other";
    await(book.syncFromRecent({aliasOnly}));
    EXPECT_TRUE(server.requestLog().empty()) << "the book peer has an alias already";
    EXPECT_EQ(host.refreshes, 0);

    Peer fresh;
    fresh.id = "444";
    fresh.platform = "Linux";
    // Only 444 is new. It is added at the end, and the whole sync makes one push and one tab
    // refresh, however many peers are passed.
    await(book.syncFromRecent({aliasOnly, fresh}));
    EXPECT_EQ(ids(book), QStringList({"111", "222", "444"}));
    EXPECT_EQ(server.requestLog().size(), 1u);
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_TRUE(host.plainToasts.isEmpty());
}

// Two changes in quick succession: the second push waits for the first and carries both changes,
// so an older book can never land after a newer one.
TEST_F(LegacyAbTest, PushesGoOneAtATimeEachBuiltWhenSent)
{
    ASSERT_TRUE(await(book.pullAbImpl(false)));
    server.clearRequestLog();
    scriptOnce(200, "", 300); // the first push is answered late
    // Neither call is awaited yet. The first has edited the book and begun its push when the
    // second deletes 222 locally and has to wait its turn.
    auto first = book.changeAlias("111", "first");
    auto second = book.deletePeers({"222"});
    ASSERT_TRUE(runUntil([&] { return server.requestsTo("/api/ab").size() == 1; }));
    // Gives a second request that was sent too early the chance to arrive, so that the count of 1
    // means something.
    testing_support::drainEvents();
    EXPECT_EQ(server.requestsTo("/api/ab").size(), 1u) << "the second push waits for the first";
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    // Counted before serverBook(), which adds a request of its own.
    ASSERT_EQ(server.requestsTo("/api/ab").size(), 2u);
    const Json kept = serverBook();
    ASSERT_EQ(kept.at("peers").size(), 1u);
    EXPECT_EQ(kept.at("peers")[0].at("alias"), "first") << "the later push holds the earlier change too";
}

} // namespace

// Server address books against the test server's books: pulls in pages, the 401 rule, every
// change's request as the server logs it, additions and the sync with recent sessions.
#include "account_fixture.h"
#include "fake_ab_host.h"

#include "models/server_ab.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using Json = nlohmann::ordered_json;

// Ids count up from 100000000, so n = 7 gives id "100000007" with alias "p7". Distinct ids matter
// here, because a pull keeps one entry per id and repeated ones would make the expected size
// wrong.
Json peerRecord(int n)
{
    return {{"id", std::to_string(100000000 + n)}, {"alias", "p" + std::to_string(n)}, {"tags", {"work"}}};
}

// Gives each test a server with two books, a personal one of alice holding peer 111 and a shared
// one of bob holding peer 222, and a host that records the toasts, resets and saves the books
// cause. A test builds its book, pulls it to fill it, clears the request log and then looks at
// what one change sends.
class ServerAbTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Json fixture = smallFixture();
        Json personal{{"guid", "g-alice"},
                      {"owner", "alice"},
                      {"personal", true},
                      {"peers", {{{"id", "111"}, {"hash", "h1"}, {"username", "u"}, {"platform", "Linux"}}}},
                      {"tags", {{{"name", "work"}, {"color", 4278190335}}}}};
        // alice is a member here and not the owner, and rule 1 is the level at which the tests
        // below expect "No permission" for a change. The profile built further down carries the
        // same rule.
        Json team{{"guid", "g-team"},     {"name", "Team"},
                  {"owner", "bob"},       {"rule", 1},
                  {"members", {"alice"}}, {"peers", {{{"id", "222"}}}},
                  {"tags", Json::array()}};
        // Only the address books are replaced; the rest of the small fixture stays, so the account
        // set up by the base class still finds its data.
        fixture["address_books"] = {{"books", {personal, team}}};
        server.setFixture(fixture);
        setToken(kToken);
        // get() passes a pointer without ownership, so the account has to stay alive while a book
        // works through the host.
        host.core = account.get();
    }

    // The final true marks the book as personal. That decides which secret it deals in: the tests
    // below expect a personal book to send the hash and a shared one the password.
    std::unique_ptr<Ab> personalBook()
    {
        return std::make_unique<Ab>(host, profile("g-alice", "My address book"), true);
    }
    std::unique_ptr<Ab> teamBook() { return std::make_unique<Ab>(host, profile("g-team", "Team"), false); }
    static AbProfile profile(const char* guid, const char* name)
    {
        AbProfile p;
        p.guid = guid;
        p.name = name;
        p.rule = 1;
        return p;
    }
    // The script is used up by one request. Several calls for the same path queue their replies in
    // the order of the calls, which the paging test uses to answer page 1, 2 and 3 differently;
    // later requests get the fixture's data again.
    void scriptOnce(const char* path, const Json& body, int status = 200)
    {
        IdApiTestServer::Script script;
        script.status = status;
        script.body = QByteArray::fromStdString(body.dump());
        script.once = true;
        server.script(path, script);
    }
    // The order of the book is kept, so a comparison with a list checks the place of each peer as
    // well as its presence. The peer list is dereferenced without a check and must exist.
    static QStringList ids(const BaseAb& book)
    {
        QStringList out;
        for (const Peer& peer : *book.peers.value())
            out.append(peer.id);
        return out;
    }

    FakeHost host;
};

TEST_F(ServerAbTest, APullReadsThePeersInPagesThenTheTags)
{
    std::vector<Json> many;
    // 250 records at 100 a page make pages of 100, 100 and 50, so the last page is a partly filled
    // one.
    for (int n = 0; n < 250; ++n)
        many.push_back(peerRecord(n));
    Json fixture = smallFixture();
    fixture["address_books"] = {
        {"books",
         {{{"guid", "g-alice"},
           {"owner", "alice"},
           {"personal", true},
           {"peers", many},
           {"tags", {{{"name", "work"}, {"color", 4278190335}}, {{"name", "home"}, {"color", 1}}}}}}}};
    server.setFixture(fixture);
    auto book = personalBook();
    EXPECT_TRUE(await(book->pullAbImpl(false)));

    EXPECT_EQ(book->peers.value()->size(), 250u);
    EXPECT_EQ(book->tags.value(), QStringList({"work", "home"}));
    // 4278190335 lies above 2147483647, the largest signed 32-bit number, so this also shows that
    // the colour is not squeezed through a signed int on its way into the map.
    EXPECT_EQ(book->tagColors.value().value("work"), 4278190335);
    const auto pages = server.requestsTo("/api/ab/peers");
    ASSERT_EQ(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].method, "POST");
        // The query is compared as a list of pairs, so the order of the keys counts too. Pages are
        // numbered from 1: i = 0 expects current=1 and i = 2 expects current=3.
        const QList<QPair<QString, QString>> query{
            {"current", QString::number(i + 1)}, {"pageSize", "100"}, {"ab", "g-alice"}};
        EXPECT_EQ(pages[i].query, query);
    }
    QStringList names;
    for (const auto& [name, value] : pages[0].headers)
        names.append(QString::fromLatin1(name));
    // indexOf gives -1 for a missing name, so a result of 0 or more shows that the header was sent
    // at all.
    EXPECT_GE(names.indexOf("Content-Length"), 0);
    EXPECT_LT(names.indexOf("Authorization"), names.indexOf("Content-Type"));
    EXPECT_LT(names.indexOf("Content-Type"), names.indexOf("Content-Length"));
    EXPECT_EQ(server.requestsTo("/api/ab/tags/g-alice").size(), 1u);
}

TEST_F(ServerAbTest, PagesFollowTheFirstTotalAndARepeatedIdKeepsItsPlace)
{
    // Every record's alias names the first id of its page: page({"1", "2"}, 100) gives both
    // records the alias "from page with 1". The id list must not be empty, because its first
    // element is read for each record.
    const auto page = [](std::initializer_list<const char*> pageIds, std::optional<int> total) {
        Json data = Json::array();
        for (const char* id : pageIds)
            data.push_back({{"id", id}, {"alias", std::string("from page with ") + *pageIds.begin()}});
        Json body{{"data", data}};
        // Without a total the key is left out of the reply altogether, which is a different case
        // from a total of 0 or null.
        if (total)
            body["total"] = *total;
        return body;
    };
    // The number of requests follows from the first total alone, not from how many records a page
    // holds. A first total of 250 means three pages, although the second reply says 100, which
    // would have ended the reading earlier. A total of 100 fills exactly one page and asks for no
    // second one, and 150 asks for two.
    const struct {
        const char* name;
        std::vector<Json> replies;
        QStringList ids;
        size_t requests;
    } rows[] = {
        {"total 100: one page", {page({"1", "2"}, 100)}, {"1", "2"}, 1},
        {"no total: nothing read, one page", {page({"1"}, std::nullopt)}, {}, 1},
        {"total changing on a later page",
         {page({"1"}, 250), page({"2"}, 100), page({"3"}, 100)},
         {"1", "2", "3"},
         3},
        {"an id on two pages", {page({"1", "2"}, 150), page({"1"}, 150)}, {"1", "2"}, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Scripts and log are cleared for each row, so that neither a leftover reply nor an
        // earlier request enters this row's count.
        server.clearScripts();
        server.clearRequestLog();
        for (const Json& reply : row.replies)
            scriptOnce("/api/ab/peers", reply);
        auto book = personalBook();
        EXPECT_TRUE(await(book->pullAbImpl(false)));
        EXPECT_EQ(ids(*book), row.ids);
        EXPECT_EQ(server.requestsTo("/api/ab/peers").size(), row.requests);
    }
    auto book = personalBook();
    scriptOnce("/api/ab/peers", page({"1", "2"}, 150));
    scriptOnce("/api/ab/peers", page({"1"}, 150));
    await(book->pullAbImpl(false));
    EXPECT_EQ(book->peers.value()->front().alias, "from page with 1")
        << "the later page's data in the first place";
}

TEST_F(ServerAbTest, AFailedFetchKeepsWhatArrivedAndA401ResetsOnlyWhileAnErrorShows)
{
    auto book = personalBook();
    // The peers come from the fixture as usual and only the tags reply is bad. As the peers are
    // fetched first, they are already in the book when the pull fails.
    scriptOnce("/api/ab/tags/g-alice", Json::array({{{"name", "work"}}}));
    EXPECT_FALSE(await(book->pullAbImpl(false))) << "a tag without an integer colour";
    EXPECT_EQ(ids(*book), QStringList({"111"})) << "the peers are set all the same";
    EXPECT_TRUE(book->pullError.value().contains("color")) << book->pullError.value().toStdString();
    // The reset belongs to a 401 reply. This failure came with status 200, so the user stays
    // logged in even though an error is shown.
    EXPECT_EQ(host.resets, 0);

    // After a 401 the reset depends on whether an error is on show. A visible pull sets its own
    // error, so it resets; a quiet pull does not, so it resets only if an earlier error was still
    // there.
    const struct {
        const char* name;
        bool quiet;
        bool errorBefore;
        int resets;
    } rows[] = {
        {"visible: the error shows, the user goes", false, false, 1},
        {"quiet, no error shown: nothing", true, false, 0},
        {"quiet, an earlier error still shown", true, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host.resets = 0;
        // A new book for each row starts without an error. With a shared one, the error of the
        // first row would still be set in the second, which needs a book that shows none.
        auto fresh = personalBook();
        if (row.errorBefore)
            fresh->pullError.set("earlier");
        scriptOnce("/api/ab/peers", Json{{"error", "Invalid token"}}, 401);
        EXPECT_FALSE(await(fresh->pullAbImpl(row.quiet)));
        EXPECT_EQ(host.resets, row.resets);
    }
}

TEST_F(ServerAbTest, EachChangeSendsItsBodyAndShowsInTheNextPull)
{
    auto book = personalBook();
    await(book->pullAbImpl(false));
    // The rows run in order on one book and build on each other: "home" is added, given to the
    // peer, renamed to "house" and then recoloured. Moving or removing a row changes what the
    // later ones find, and also the state checked after the loop.
    const struct {
        const char* name;
        // The call is wrapped in a function because a QCoro task starts running as soon as it is
        // created. Calling the methods inside the table would send all the requests before the
        // loop clears the log.
        std::function<QCoro::Task<bool>()> change;
        const char* method;
        const char* path;
        const char* body;
    } rows[] = {
        {"alias", [&] { return book->changeAlias("111", "desk"); }, "PUT", "/api/ab/peer/update/g-alice",
         R"({"id":"111","alias":"desk"})"},
        {"note", [&] { return book->changeNote("111", "n"); }, "PUT", "/api/ab/peer/update/g-alice",
         R"({"id":"111","note":"n"})"},
        {"hash", [&] { return book->changePersonalHashPassword("111", "h2"); }, "PUT",
         "/api/ab/peer/update/g-alice", R"({"id":"111","hash":"h2"})"},
        {"add tag",
         [&] {
             return book->addTags({"home"}, {{"home", 7}});
         },
         "POST", "/api/ab/tag/add/g-alice", R"({"name":"home","color":7})"},
        {"tags of peers", [&] { return book->changeTagForPeers({"111"}, {"home"}); }, "PUT",
         "/api/ab/peer/update/g-alice", R"({"id":"111","tags":["home"]})"},
        {"rename tag", [&] { return book->renameTag("home", "house"); }, "PUT", "/api/ab/tag/rename/g-alice",
         R"({"old":"home","new":"house"})"},
        {"tag colour", [&] { return book->setTagColor("house", 4294901760); }, "PUT",
         "/api/ab/tag/update/g-alice", R"({"name":"house","color":4294901760})"},
        {"delete tag", [&] { return book->deleteTag("work"); }, "DELETE", "/api/ab/tag/g-alice",
         R"(["work"])"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequestLog();
        EXPECT_TRUE(await(row.change()));
        // One request per change also shows that a change does not pull the book again on its own.
        // ASSERT is needed because the next line reads the first entry.
        ASSERT_EQ(server.requestLog().size(), 1u);
        const auto& sent = server.requestLog().front();
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.path, row.path);
        EXPECT_EQ(sent.body, QByteArray(row.body));
    }
    // Pulling again replaces the book's own copy with the server's, so the checks below tell what
    // the server stored and not only what the changes did locally.
    await(book->pullAbImpl(true));
    const Peer& peer = book->peers.value()->front();
    EXPECT_EQ(peer.alias, "desk");
    EXPECT_EQ(peer.note, "n");
    EXPECT_EQ(peer.hash, "h2");
    // The peer was given "home", and the rename came later, so "house" here shows that renaming a
    // tag also reaches the peers that carry it.
    EXPECT_EQ(peer.tags, Json::array({"house"}));
    EXPECT_EQ(book->tags.value(), QStringList({"house"}));
    EXPECT_EQ(book->tagColors.value().value("house"), 4294901760);

    server.clearRequestLog();
    EXPECT_TRUE(await(book->deletePeers({"111"})));
    EXPECT_EQ(server.requestLog().front().body, R"(["111"])");
    await(book->pullAbImpl(true));
    EXPECT_TRUE(book->peers.value()->empty());
    EXPECT_TRUE(host.toasts.isEmpty());
}

TEST_F(ServerAbTest, ChangesRefusedOrNotSentReportFalse)
{
    auto personal = personalBook();
    auto team = teamBook();
    await(personal->pullAbImpl(false));
    await(team->pullAbImpl(false));
    // Clearing after both pulls leaves only the changes in the log, since the counts below would
    // otherwise include the fetches.
    server.clearRequestLog();

    EXPECT_FALSE(await(team->changeAlias("222", "x"))) << "a read-only book";
    EXPECT_EQ(host.toasts, QStringList({"No permission"}));
    // Two peers are passed, and the first refusal stops the loop. Together with the alias change
    // above that makes two logged requests; going on to 333 would make three. It also shows that
    // the refusal comes from the server, as the requests were sent.
    EXPECT_FALSE(await(team->changeTagForPeers({"222", "333"}, {"a"})));
    EXPECT_EQ(server.requestLog().size(), 2u) << "the first refusal ends the repeated change";

    // From here on the answers are found without the server, as the empty log at the end of the
    // test confirms.
    server.clearRequestLog();
    host.toasts.clear();
    EXPECT_FALSE(await(personal->renameTag("x", "work")));
    EXPECT_EQ(host.toasts, QStringList({"Tag work already exists"}));
    EXPECT_FALSE(await(personal->changeSharedPassword("111", "pw")))
        << "no shared password in a personal book";
    EXPECT_FALSE(await(team->changePersonalHashPassword("222", "h"))) << "no hash in a shared book";
    EXPECT_TRUE(await(personal->changePersonalHashPassword("999", "h"))) << "an unknown peer needs nothing";
    EXPECT_TRUE(server.requestLog().empty());
}

TEST_F(ServerAbTest, AddingSkipsKnownIdsKeepsTheLimitAndStripsTheOtherSecret)
{
    auto personal = personalBook();
    auto team = teamBook();
    await(personal->pullAbImpl(false));
    await(team->pullAbImpl(false));
    server.clearRequestLog();

    // The record carries both secrets on purpose, so that each kind of book has one to drop: the
    // personal book sends the hash, the shared one the password.
    const Json item{{"id", "333"}, {"alias", "a"}, {"password", "pw"}, {"hash", "h"}};
    EXPECT_EQ(await(personal->addPeers({{{"id", "111"}}, item})), std::nullopt);
    auto added = server.requestsTo("/api/ab/peer/add/g-alice");
    ASSERT_EQ(added.size(), 1u) << "the known id sends nothing";
    EXPECT_EQ(added[0].body, R"({"id":"333","alias":"a","hash":"h"})");

    // Success is an empty optional and failure a text. The refused addition still went out, so its
    // body can be checked in the log.
    EXPECT_EQ(await(team->addPeers({item})), std::optional<QString>("No permission"));
    EXPECT_EQ(server.requestsTo("/api/ab/peer/add/g-team").front().body,
              R"({"id":"333","alias":"a","password":"pw"})");

    // The book already holds peer 111, so with a limit of 1 any new peer is too many. The limit is
    // checked before sending, which the empty log shows.
    host.maxPeers = 1;
    server.clearRequestLog();
    EXPECT_EQ(await(personal->addPeers({{{"id", "444"}}})), std::optional<QString>("exceed_max_devices"));
    EXPECT_TRUE(server.requestLog().empty());
}

TEST_F(ServerAbTest, SyncSendsOnlyTheChangedKeysThenTheId)
{
    auto personal = personalBook();
    await(personal->pullAbImpl(false));
    server.clearRequestLog();
    // Against the book's peer 111 only the platform differs, "Linux" before and "Windows" now;
    // user name and hash are equal and must not be sent. The unknown peer is passed first, to show
    // that it is skipped without ending the sync.
    Peer recent;
    recent.id = "111";
    recent.username = "u";
    recent.platform = "Windows";
    recent.hash = "h1";
    Peer stranger;
    stranger.id = "999";
    stranger.platform = "Mac OS";
    await(personal->syncFromRecent({stranger, recent}));
    ASSERT_EQ(server.requestLog().size(), 1u) << "a recent peer the book does not hold is not added";
    EXPECT_EQ(server.requestLog().front().body, R"({"platform":"Windows","id":"111"})");
    EXPECT_EQ(personal->peers.value()->front().platform, "Windows");
    EXPECT_EQ(host.saves, 0) << "no hash changed";

    server.clearRequestLog();
    // With this flag set, a changed platform is held back and only the hash goes out. The platform
    // is changed along with the hash, so the body below proves the difference.
    personal->peers.value()->front().same_server = true;
    recent.platform = "Android";
    recent.hash = "h9";
    await(personal->syncFromRecent({recent}));
    EXPECT_EQ(server.requestLog().front().body, R"({"hash":"h9","id":"111"})")
        << "same server: the hash only";
    EXPECT_EQ(host.saves, 1);
}

} // namespace

// The device-group model against the stand-in core and the ID/API test server.
#include "account_fixture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

// Drives the device-group model through sign-in, forced pulls and cache loads, and checks what it
// holds, what it asked the server and what it saved. A test signs in, may script a route's answer,
// pulls, and then reads the lists back through small helpers that keep the model's order, so that
// each comparison checks sorting as well as content. The cache tests build separate models on the
// same account and user, so that nothing in memory hides what came from the stored text.
class GroupModelTest : public AccountFixture {
protected:
    // With once set, the answer serves a single request and the route then falls back to the
    // server's own data; otherwise it stays until clearScripts(). Several once answers for a path
    // are used in the order they were added.
    void script(const char* path, int status, const QByteArray& body, bool once = false)
    {
        IdApiTestServer::Script answer;
        answer.status = status;
        answer.body = body;
        answer.once = once;
        server.script(path, answer);
    }
    QStringList groupNames() const
    {
        QStringList names;
        for (const auto& group : groups->deviceGroups.value())
            names.append(group.name);
        return names;
    }
    QStringList userNames() const
    {
        QStringList names;
        for (const auto& u : groups->users.value())
            names.append(u.name);
        return names;
    }
    QStringList peerIds() const
    {
        QStringList ids;
        for (const Peer& peer : *groups->peers.value())
            ids.append(peer.id);
        return ids;
    }
    // Forced, because an unforced pull does nothing after a finished one.
    void pull() { await(groups->pull(true)); }
};

TEST_F(GroupModelTest, APullFetchesInOrderSortsAndPutsTheUserFirst)
{
    signIn();
    int updates = 0;
    groups->addPeerUpdateListener(GroupModel::kListenerKey, [&] { ++updates; });
    // Cleared after signing in, so that the requests and events checked below belong to this pull
    // alone.
    server.clearRequestLog();
    fired.clear();
    pull();
    QStringList paths;
    for (const auto& request : server.requestLog())
        paths.append(request.path);
    EXPECT_EQ(paths, (QStringList{"/api/device-group/accessible", "/api/users", "/api/peers"}));
    // Capitals sort before small letters by code unit: Z is 0x5A and a is 0x61, so Zeta stands
    // before alpha.
    EXPECT_EQ(groupNames(), (QStringList{"Alpha", "Zeta", "alpha"})) << "code-unit order";
    EXPECT_EQ(userNames(), (QStringList{"alice", "bob"})) << "status 1 only, the signed-in user first";
    EXPECT_EQ(peerIds(), (QStringList{"111", "222"}));
    const Peer& first = groups->peers.value()->front();
    // loginName is the account the device belongs to, while username is the user reported by the
    // device itself, so the two differ here.
    EXPECT_EQ(first.loginName, "alice");
    EXPECT_EQ(first.username, "al");
    EXPECT_EQ(first.hostname, "desk");
    EXPECT_EQ(first.platform, "Windows");
    EXPECT_EQ(first.device_group_name, "Alpha");
    EXPECT_EQ(groups->peers.value()->back().platform, "Linux");
    // One call for the whole pull, not one for each peer or list.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(fired, QStringList{"load_group_peers"});
    EXPECT_TRUE(groups->initialized());
    EXPECT_FALSE(groups->groupLoading.value());

    server.clearRequestLog();
    await(groups->pull(false));
    EXPECT_TRUE(server.requestLog().empty()) << "an unforced pull after one does nothing";
}

TEST_F(GroupModelTest, FailuresStopWhereTheyShouldAndShowTheirText)
{
    signIn();
    // Each row breaks one route. A failure at the users or peers step keeps the groups already
    // fetched, but a disabled user empties them too. A failure at the groups step is only logged
    // and leaves the error text empty.
    const struct {
        const char* name;
        const char* path;
        int status;
        QByteArray body;
        QStringList groupsAfter;
        QString error;
    } rows[] = {
        {"groups fail: the pull goes on", "/api/device-group/accessible", 500, "", {}, ""},
        {"users 404", "/api/users", 404, "{}", {"Alpha", "Zeta", "alpha"}, "pull_group_failed_tip: HTTP 404"},
        {"admin required",
         "/api/users",
         200,
         R"({"error":"Admin required!"})",
         {"Alpha", "Zeta", "alpha"},
         "pull_group_failed_tip: upgrade_tavrix_server_pro_to_{1.1.10}_tip"},
        {"old server",
         "/api/users",
         200,
         R"({"error":"SQL: ambiguous column name: status"})",
         {"Alpha", "Zeta", "alpha"},
         "pull_group_failed_tip: upgrade_tavrix_server_pro_to_{1.1.10}_tip"},
        {"peers html",
         "/api/peers",
         502,
         "<html>bad</html>",
         {"Alpha", "Zeta", "alpha"},
         "pull_group_failed_tip: HTTP 502, <html>bad</html>"},
        {"peers os null, status text",
         "/api/peers",
         200,
         R"({"total":1,"data":[{"id":"9","status":"1"}]})",
         {"Alpha", "Zeta", "alpha"},
         "pull_group_failed_tip: "},
        {"disabled",
         "/api/users",
         200,
         R"({"error":"User Disabled"})",
         {},
         "pull_group_failed_tip: User Disabled"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearScripts();
        // Refills the three groups, so that an empty list after the next pull is the work of that
        // pull and not left from the row before.
        pull(); // a full pull first
        ASSERT_EQ(groupNames().size(), 3);
        script(row.path, row.status, row.body);
        LogCapture log;
        pull();
        EXPECT_EQ(groupNames(), row.groupsAfter);
        // The row whose expected text stops after the colon fails while a peer is parsed. The rest
        // of that message is the parser's wording, so only the beginning is compared.
        if (row.error.endsWith(": ")) {
            EXPECT_TRUE(groups->groupLoadError.value().startsWith(row.error))
                << groups->groupLoadError.value().toStdString();
        } else {
            EXPECT_EQ(groups->groupLoadError.value(), row.error);
        }
        if (QString(row.name).startsWith("groups fail")) {
            EXPECT_EQ(peerIds().size(), 2) << "users and peers still came";
            EXPECT_TRUE(log.contains("get accessible device groups: HTTP 500"));
        }
        // The 502 row shows its body in the error text for the user, yet the log must not hold it.
        EXPECT_FALSE(log.contains("<html>")) << "no body in a log";
    }
}

TEST_F(GroupModelTest, RepeatedIdsKeepTheirFirstPlaceWithTheLaterValuesAndOnlineMarksStay)
{
    signIn();
    pull();
    (*groups->peers.value())[1].online = true; // "222", as the online poll marks it
    // Matches no group and no user, so the pull has to clear it.
    groups->selectedAccessibleItemName.set("gone");
    // A total of 150 with two entries makes the pull ask for a second page, which the next script
    // answers. The 999 there must not lead to more pages: a third request would get the server's
    // own data and bring in 111.
    script("/api/peers", 200,
           R"({"total":150,"data":[{"id":"222","note":"old"},{"id":"333","info":{"os":"macOS"}}]})", true);
    script("/api/peers", 200,
           R"({"total":999,"data":[{"id":"222","note":"new","info":{"os":"debian / 12"}}]})", true);
    pull();
    // 222 comes on both pages. It keeps its place from the first page and takes the note and info
    // of the second.
    EXPECT_EQ(peerIds(), (QStringList{"222", "333"}));
    const PeerList& peers = *groups->peers.value();
    EXPECT_EQ(peers[0].note, "new");
    // The later os, debian / 12, has no linux in it, so _platform finds nothing and the platform
    // stays empty.
    EXPECT_EQ(peers[0].platform, "");
    // The mark is carried over by id, not by position: 222 was second before this pull and is
    // first now.
    EXPECT_TRUE(peers[0].online);
    EXPECT_FALSE(peers[1].online);
    EXPECT_EQ(peers[1].platform, "Mac OS") << "compared in lower case";
    EXPECT_EQ(groups->selectedAccessibleItemName.value(), "");

    groups->selectedAccessibleItemName.set("bob");
    // Both once answers are used up, so this pull gets the server's own users again, bob among
    // them.
    pull();
    EXPECT_EQ(groups->selectedAccessibleItemName.value(), "bob") << "an existing name stays selected";
}

TEST_F(GroupModelTest, A401SignsOutAndResetsElseTheCacheIsSaved)
{
    signIn();
    pull();
    // The cache holds a digest of the token in place of the token, which lets a load check whose
    // cache it is without storing the secret. The search of the whole dump below covers the other
    // fields.
    const Json cache = Json::parse(await(ffi->ffiBind().mainLoadGroup()).toStdString());
    EXPECT_EQ(cache.at("access_token"), AbModel::tokenDigest(kToken).toStdString()) << "the token's digest";
    EXPECT_EQ(cache.at("users").size(), 2u);
    EXPECT_EQ(cache.at("peers")[0].at("loginName"), "alice");
    EXPECT_EQ(cache.dump().find("tok-alice"), std::string::npos);

    server.revokeToken(kToken);
    pull();
    // Signing out and clearing the cache may finish after the pull has returned, so both are
    // waited for rather than checked at once.
    ASSERT_TRUE(runUntil([&] { return !user->isLogin(); }));
    EXPECT_EQ(localOption("access_token"), "");
    ASSERT_TRUE(runUntil([&] { return await(ffi->ffiBind().mainLoadGroup()).isEmpty(); }));
    EXPECT_TRUE(groups->users.value().empty());
    EXPECT_FALSE(groups->initialized());
}

TEST_F(GroupModelTest, TheCacheRoundTripsForItsTokenOnly)
{
    signIn();
    pull();
    // A valid cache text. The token rows change only its digest, so a refusal there can come from
    // nothing else.
    const QString written = await(ffi->ffiBind().mainLoadGroup());
    const struct {
        const char* name;
        QString text;
        bool loads;
    } rows[] = {
        {"own", written, true},
        {"another token", QString(written).replace(AbModel::tokenDigest(kToken), AbModel::tokenDigest("x")),
         false},
        {"the token in clear", QString(written).replace(AbModel::tokenDigest(kToken), kToken), false},
        {"garbage", "{not json", false},
        {"a list", "[1]", false},
        {"null", "null", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new model for each row, since one that has loaded once would not show what this row's
        // text does.
        GroupModel fresh(Peers::Registrar{}, account.get(), user.get());
        await(ffi->ffiBind().mainSaveGroup(row.text));
        LogCapture log;
        await(fresh.loadCache());
        EXPECT_EQ(fresh.users.value().size(), row.loads ? 2u : 0u);
        EXPECT_EQ(fresh.peers.value()->size(), row.loads ? 2u : 0u);
        if (row.loads) {
            EXPECT_EQ(fresh.peers.value()->front().loginName, "alice")
                << "cached peers keep their login names";
            EXPECT_EQ(fresh.deviceGroups.value().size(), 3u);
        }
        // True for refused texts too: the flag says that a load was tried, not that it found
        // anything.
        EXPECT_TRUE(fresh.cacheLoaded());
        server.clearRequestLog();
        await(fresh.loadCache());
        EXPECT_TRUE(server.requestLog().empty());
    }

    // A bad member keeps what came before it.
    Json partial = Json::parse(written.toStdString());
    // A number where the id must be a text makes the second peer fail to parse. Users and the
    // first peer are taken before it, so two users and one peer remain.
    partial["peers"][1]["id"] = 5;
    GroupModel fresh(Peers::Registrar{}, account.get(), user.get());
    await(ffi->ffiBind().mainSaveGroup(QString::fromStdString(partial.dump())));
    LogCapture log;
    await(fresh.loadCache());
    EXPECT_TRUE(log.contains("load group cache: "));
    EXPECT_EQ(fresh.users.value().size(), 2u);
    EXPECT_EQ(fresh.peers.value()->size(), 1u);
}

TEST_F(GroupModelTest, ALoadYieldsToAPullThatStartsMeanwhile)
{
    signIn();
    pull();
    GroupModel fresh(Peers::Registrar{}, account.get(), user.get());
    // The cached text names another token and has no users, so the two users found at the end can
    // only come from the pull.
    standin_set_answer("main_load_group", R"("{\"access_token\":\"x\"}")");
    // Both tasks are started before either is awaited, so the pull begins while the load is still
    // under way.
    QCoro::Task<> load = fresh.loadCache();
    QCoro::Task<> pulling = fresh.pull(true);
    await(std::move(load));
    await(std::move(pulling));
    EXPECT_EQ(fresh.users.value().size(), 2u);
    standin_clear_answer("main_load_group");

    GroupModel afterPull(Peers::Registrar{}, account.get(), user.get());
    await(afterPull.pull(true));
    standin_clear_call_log();
    // The call log was cleared just before, so an empty list means the load stopped before asking
    // the core for the cache.
    await(afterPull.loadCache());
    EXPECT_TRUE(callsOf("main_load_group").empty()) << "no load once a pull has finished";
}

TEST_F(GroupModelTest, NothingPullsWhileSignedOutOrOnANetworkError)
{
    await(groups->pull(true));
    signIn();
    // Drops the requests made by signing in, so the log can show only what the pulls below send.
    server.clearRequestLog();
    user->networkError().set("offline");
    await(groups->pull(true));
    writeConfig({{"build", {{"disable_group_panel", true}}}});
    // The network error is lifted, so that only the build option holds back the last pull.
    user->networkError().set("");
    await(groups->pull(true));
    EXPECT_TRUE(server.requestLog().empty());
}

TEST(GroupRecords, PlatformsAndPayloads)
{
    // The part before " / " is compared in lower case and must match whole, so WINDOWS / 11 is
    // known and Windows 10 is not. Linux is the exception: it may stand anywhere in the text, even
    // after the slash, as in debian / linux 6. A value that is not a text gives no platform.
    const struct {
        Json os;
        std::optional<QString> platform;
    } rows[] = {
        {nullptr, std::nullopt},
        {"WINDOWS / 11", "Windows"},
        {"Windows 10", std::nullopt},
        {"macos", "Mac OS"},
        {"macos 14", std::nullopt},
        {"Android / 13", "Android"},
        {"Linux", "Linux"},
        {"Ubuntu / 22.04", std::nullopt},
        {"Ubuntu Linux / 22.04", "Linux"},
        {"debian / linux 6", "Linux"},
        {7, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(_platform(row.os), row.platform) << row.os.dump();

    EXPECT_THROW(PeerPayload::fromJson(Json::parse(R"({"id":1})")), std::invalid_argument);
    EXPECT_THROW(PeerPayload::fromJson(Json::parse(R"({"status":1.5})")), std::invalid_argument);
    EXPECT_THROW(PeerPayload::fromJson(Json::parse(R"({"user":false})")), std::invalid_argument);
    EXPECT_THROW(DeviceGroupPayload::fromJson(Json::parse(R"({"name":[]})")), std::invalid_argument);
    // Null counts as missing and gives the default, unlike the wrong types above, which throw. An
    // info that is not an object is replaced by an empty one instead of failing the peer.
    const PeerPayload payload = PeerPayload::fromJson(Json::parse(R"({"id":null,"info":"x","status":null})"));
    EXPECT_EQ(payload.id, "");
    EXPECT_TRUE(payload.info.is_object() && payload.info.empty());
    // No platform from the info becomes an empty text in the Peer, not an error.
    const Peer peer = toPeer(payload);
    EXPECT_FALSE(peer.online);
    EXPECT_EQ(peer.platform, "");
}

} // namespace

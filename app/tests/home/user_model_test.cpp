// The user model against the stand-in core and the ID/API test server.
#include "account_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

using testing_support::await;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

// Adds a scripted reply for the current-user request and a request counter to the shared account
// fixture. Tests set the reply first, then refresh, then compare what the server saw with what the
// model and the local options hold.
class UserModelTest : public AccountFixture {
protected:
    // A delay holds the reply back, which gives a test time to look at the model while the request
    // is still open.
    void scriptCurrentUser(int status, const QByteArray& body, int delayMs = 0)
    {
        IdApiTestServer::Script script;
        script.status = status;
        script.body = body;
        script.delayMs = delayMs;
        server.script("/api/currentUser", script);
    }
    std::size_t requests(const char* path) const { return server.requestsTo(path).size(); }
};

TEST_F(UserModelTest, DisabledAccountsOrNoTokenSendNothing)
{
    writeConfig({{"build", {{"disable_account", true}}}});
    setToken(kToken);
    // A leftover error text tells the two early exits apart: with accounts disabled it survives,
    // and without a token it is emptied. The disabled check therefore has to come before the error
    // is reset.
    user->networkError().set("offline");
    await(user->refreshCurrentUser());
    EXPECT_EQ(user->networkError().value(), "offline") << "accounts disabled: nothing at all";
    EXPECT_TRUE(server.requestLog().empty());

    writeConfig({});
    setToken("");
    await(user->refreshCurrentUser());
    EXPECT_EQ(user->networkError().value(), "");
    EXPECT_FALSE(user->isLogin());
    EXPECT_TRUE(server.requestLog().empty()) << "the other models' pulls wait for a sign-in";
}

TEST_F(UserModelTest, TheStoredUserShowsBeforeTheServerAnswersThenTheRecordReplacesIt)
{
    setToken(kToken);
    standin_set_local_option("user_info", R"({"name":"stored","display_name":"Stored","avatar":"s.png"})");
    scriptCurrentUser(200, R"({"name":"alice","display_name":"Alice A.","avatar":"a.png"})", 300);
    // The task is started but not awaited, so the state between request and reply can be seen. The
    // wait below ends once the server has the request, with the 300 ms delay still running.
    QCoro::Task<> refresh = user->refreshCurrentUser();
    ASSERT_TRUE(runUntil([&] { return requests("/api/currentUser") == 1; }));
    EXPECT_EQ(user->userName().value(), "stored");
    EXPECT_EQ(user->displayName().value(), "Stored");
    EXPECT_TRUE(user->refreshingUser());
    // A QCoro task can be moved but not copied, hence the move.
    await(std::move(refresh));
    EXPECT_EQ(user->userName().value(), "alice");
    EXPECT_EQ(user->avatar().value(), "a.png");
    EXPECT_FALSE(user->refreshingUser());
    EXPECT_EQ(Json::parse(localOption("user_info").toStdString()),
              Json::parse(R"({"name":"alice","display_name":"Alice A.","avatar":"a.png","status":1})"))
        << "no status in the reply: stored as 1";

    const auto sent = server.requestsTo("/api/currentUser");
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-alice");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    const Json body = Json::parse(sent[0].body.toStdString());
    EXPECT_TRUE(body.contains("id") && body.contains("uuid"));
    // Checked only after the refresh has been awaited, because the pull is part of the same task.
    EXPECT_GE(requests("/api/users"), 1u) << "the groups are pulled after the refresh";
}

TEST_F(UserModelTest, RepliesThatCarryNoUserChangeNothing)
{
    signIn();
    // The logged reason is the reply's own error text if it has one, otherwise the HTTP status: a
    // 500 with "down" logs "down", and an empty 502 logs "HTTP 502". For bodies that can't be read
    // as a user only the prefix is compared. In every row the user and the token stay.
    const struct {
        const char* name;
        int status;
        QByteArray body;
        const char* logged;
    } rows[] = {
        {"200 with an error", 200, R"({"error":"boom"})", "Failed to refreshCurrentUser: boom"},
        {"502 {}", 502, "{}", "Failed to refreshCurrentUser: HTTP 502"},
        {"500 with an error", 500, R"({"error":"down"})", "Failed to refreshCurrentUser: down"},
        {"200 html", 200, QByteArray(200, '<'), "Failed to refreshCurrentUser: "},
        {"200 array", 200, "[]", "Failed to refreshCurrentUser: "},
        {"200 a name of the wrong type", 200, R"({"name":5})", "Failed to refreshCurrentUser: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scriptCurrentUser(row.status, row.body);
        // Emptied for each row, so the group request found below belongs to this refresh and not
        // to an earlier one.
        server.clearRequestLog();
        LogCapture log;
        await(user->refreshCurrentUser());
        EXPECT_EQ(user->userName().value(), "alice");
        EXPECT_EQ(localOption("access_token"), kToken);
        EXPECT_TRUE(log.contains(row.logged));
        // The token is sent with the request, and a failure message must not carry it into the
        // log.
        EXPECT_FALSE(log.contains("tok-alice"));
        EXPECT_GE(requests("/api/users"), 1u) << "the groups are still refreshed";
    }
}

TEST_F(UserModelTest, ARefusedTokenSignsOutAnd401AlsoClearsBothCaches)
{
    // The group pull after the refresh would meet the emptied token (a 401 of its own): kept out.
    writeConfig({{"build", {{"disable_group_panel", true}}}});
    // Both statuses sign out, but only 401 also clears the address book and group caches. Checking
    // 400 as well guards against clearing them on every refusal.
    for (const int status : {401, 400}) {
        SCOPED_TRACE(status);
        // Needed in each round, because the round before ended signed out.
        signIn();
        await(ffi->ffiBind().mainSaveGroup("{}"));
        // Forgets the calls made while setting up, so a clear call found later comes from the
        // refresh.
        standin_clear_call_log();
        scriptCurrentUser(status, R"({"error":"Invalid token"})");
        await(user->refreshCurrentUser());
        // Waits for the sign-out by its effect and does not assume that it is finished when the
        // refresh returns.
        ASSERT_TRUE(runUntil([&] { return !user->isLogin(); }));
        EXPECT_EQ(localOption("access_token"), "");
        EXPECT_EQ(localOption("user_info"), "");
        EXPECT_EQ(!callsOf("main_clear_ab").empty(), status == 401);
        EXPECT_EQ(!callsOf("main_clear_group").empty(), status == 401);
        server.clearScripts();
    }
}

TEST_F(UserModelTest, AServerThatIsDownLeavesItsTextAndSkipsTheGroups)
{
    signIn();
    // Signing in may already have pulled the groups, so the later check compares with this count
    // and not with zero.
    const int before = int(requests("/api/users"));
    await(ffi->ffiBind().mainSetOption("api-server", "http://127.0.0.1:1"));
    LogCapture log;
    // No reply at all is handled differently from a bad reply: the error text is set for the user
    // to see and the groups are not pulled, whereas after a bad reply they still are.
    await(user->refreshCurrentUser());
    EXPECT_FALSE(user->networkError().value().isEmpty());
    EXPECT_TRUE(user->isLogin()) << "the stored user stays";
    EXPECT_TRUE(log.contains("Failed to refreshCurrentUser: "));
    EXPECT_EQ(int(requests("/api/users")), before);

    user->userName().set("someone else");
    EXPECT_EQ(user->networkError().value(), "") << "a change of user name empties the error";
}

TEST_F(UserModelTest, ARefreshDuringARefreshStopsBeforeTheOtherModels)
{
    signIn();
    server.clearRequestLog();
    // The long reply keeps the first refresh open while the second one runs from start to end.
    scriptCurrentUser(200, R"({"name":"alice"})", 300);
    QCoro::Task<> first = user->refreshCurrentUser();
    ASSERT_TRUE(runUntil([&] { return requests("/api/currentUser") == 1; }));
    await(user->refreshCurrentUser());
    // Has to be checked before the first task is awaited, because that one does pull the groups
    // when it ends.
    EXPECT_EQ(requests("/api/users"), 0u) << "the second stops without pulling";
    await(std::move(first));
    // The totals show that the second call sent nothing: one user request and one group pull for
    // two refreshes.
    EXPECT_EQ(requests("/api/currentUser"), 1u);
    EXPECT_EQ(requests("/api/users"), 1u);
}

TEST_F(UserModelTest, LogoutToAServerThatNeverAnswersSignsOutWithinTheBound)
{
    signIn();
    for (const bool throughCore : {false, true}) {
        SCOPED_TRACE(throughCore ? "through the core" : "plain");
        setToken(kToken);
        // "N" selects the plain request and an empty value the one through the core. Both paths
        // have to respect the same time bound.
        await(ffi->ffiBind().mainSetLocalOption(OptionKey::kEnableHttpThroughCore, throughCore ? "" : "N"));
        IdApiTestServer::Script silent;
        // The server takes the request and never replies, so only the bound can end the wait.
        silent.noAnswer = true;
        server.script("/api/logout", silent);
        QStringList shown;
        QStringList dismissed;
        // The first function shows the dialog and returns a tag, and the second is handed that tag
        // to close it. Closing must also happen when the request fails.
        user->setWaitingDialog({[&](const QString& text) {
                                    shown.append(text);
                                    return QStringLiteral("tag-1");
                                },
                                [&](const QString& tag) { dismissed.append(tag); }});
        // The limit checked below is 1500 ms, well above the bound, which leaves room for a slow
        // machine but would still catch a wait without an end.
        user->setLogoutBound(std::chrono::milliseconds(400));
        LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        await(user->logOut());
        EXPECT_LT(elapsed.elapsed(), 1500);
        EXPECT_FALSE(user->isLogin());
        EXPECT_EQ(localOption("access_token"), "");
        EXPECT_EQ(shown, QStringList{"Waiting"});
        EXPECT_EQ(dismissed, QStringList{"tag-1"});
        EXPECT_TRUE(log.contains("request /api/logout failed: err="));
        EXPECT_FALSE(log.contains("tok-alice"));
        server.clearScripts();
        // Logging out emptied the name and the token. This line restores the name and setToken
        // above the token, so the next round has a user to sign out.
        user->userName().set("alice");
    }
}

TEST_F(UserModelTest, LogoutRevokesTheTokenOnTheServerGivenOrInUse)
{
    signIn();
    // Passes the server explicitly. The request must still carry the token, so it has to be read
    // before the local sign-out empties it.
    await(user->logOut(server.baseUrl()));
    EXPECT_FALSE(server.tokenLive(kToken));
    EXPECT_FALSE(user->isLogin());
    const auto sent = server.requestsTo("/api/logout");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-alice");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(UserModelTest, LabelsAndTheStoredUserRecord)
{
    // The handle is added only when the display name differs from the user name, so "alice" twice
    // gives plain "alice". A display name of blanks counts as empty. The label is trimmed, giving
    // "Bob B (@bob)", while displayNameOrUserName returns " Bob B " with its blanks.
    const struct {
        const char* name;
        const char* display;
        const char* label;
        const char* displayOrName;
    } rows[] = {
        {"alice", "Alice", "Alice (@alice)", "Alice"},
        {"alice", "alice", "alice", "alice"},
        {"alice", "   ", "alice", "alice"},
        {"", "Alice", "", "Alice"},
        {" bob ", " Bob B ", "Bob B (@bob)", " Bob B "},
    };
    for (const auto& row : rows) {
        user->userName().set(row.name);
        user->displayName().set(row.display);
        EXPECT_EQ(user->accountLabelWithHandle(), row.label) << row.name << "/" << row.display;
        EXPECT_EQ(user->displayNameOrUserName(), row.displayOrName) << row.name << "/" << row.display;
    }

    // Broken JSON and valid JSON that is no object are treated alike: no user comes back and the
    // text is reported in the log.
    for (const char* bad : {"not json", "[1]", "\"text\""}) {
        standin_set_local_option("user_info", bad);
        LogCapture log;
        EXPECT_FALSE(user->getLocalUserInfo().has_value());
        EXPECT_TRUE(log.contains("Failed to get local user info \"")) << bad;
    }
    standin_set_local_option("user_info", "");
    EXPECT_FALSE(user->getLocalUserInfo().has_value());
}

TEST(UserPayload, ReadsStrictlyAndWritesItsForms)
{
    // Null is accepted for a text and reads as empty, but another type is refused. Status is more
    // lenient: the text "0" does not throw and reads as normal, while the number 0 means disabled.
    const UserPayload read = UserPayload::fromJson(
        Json::parse(R"({"name":"n","display_name":null,"email":"e","verifier":null,"status":-1})"));
    EXPECT_EQ(read.name, "n");
    EXPECT_EQ(read.displayName, "");
    EXPECT_EQ(read.status, UserStatus::kUnverified);
    EXPECT_EQ(UserPayload::fromJson(Json::parse(R"({"status":0})")).status, UserStatus::kDisabled);
    EXPECT_EQ(UserPayload::fromJson(Json::parse(R"({"status":"0"})")).status, UserStatus::kNormal);
    // A wrong note refuses the whole user here, unlike a peer record, where it just reads as
    // empty.
    for (const char* bad :
         {R"({"name":1})", R"({"email":false})", R"({"verifier":2})", R"({"note":[]})", "[]"})
        EXPECT_THROW(UserPayload::fromJson(Json::parse(bad)), std::invalid_argument) << bad;
    // The email was read but is in neither form, and the null display name is written as an empty
    // text.
    EXPECT_EQ(read.toJson().dump(), R"({"name":"n","display_name":"","avatar":"","status":-1})");
    EXPECT_EQ(read.toGroupCacheJson().dump(), R"({"name":"n","display_name":""})");
}

} // namespace

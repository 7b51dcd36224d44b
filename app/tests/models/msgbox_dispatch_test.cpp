// The session's message boxes, withdrawals, toasts and reconnection, through the event dispatcher on a
// hand-driven clock.
#include "session_fixture.h"

#include "generated_bridge/tavrix_impl.h"
#include "models/elevation_model.h"
#include "models/input_model.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"

#include "id_api_test_server.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>

#include "utils/detached_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::await;

namespace {

// The displays, features and similar fields are JSON encoded as text inside the JSON event, hence
// the escaped quotes. Tests dispatch this event when the session has to count as connected, since
// offline retries, the relay-hint note and the silent restart all depend on having heard from the
// peer.
const char* const kPeerInfo =
    R"({"name":"peer_info","version":"1.4.6","username":"u","hostname":"h","platform":"Windows",
        "sas_enabled":"false","current_display":"0","features":"{}",
        "displays":"[{\"x\":0,\"y\":0,\"width\":64,\"height\":32}]"})";

// Builds the event as the core would send it. The hasRetry key is added only when retry is set,
// and then as the text "true", so a box without retry lacks the key altogether instead of carrying
// a false value. The link is present but empty, which leaves a trailing blank in the recorded
// msgBox lines.
Json msgbox(const QString& type, const QString& title, const QString& text, bool retry = false)
{
    Json box{{"name", "msgbox"},
             {"type", type.toStdString()},
             {"title", title.toStdString()},
             {"text", text.toStdString()},
             {"link", ""}};
    if (retry)
        box["hasRetry"] = "true";
    return box;
}

} // namespace

// Runs a session on two separate sources of time. Timers fire when tick() advances the fixture's
// clock, while elapsed time is read from `now`, which a test moves by hand. Moving one leaves the
// other where it was, so a test can let time pass for a limit without firing timers, or the
// reverse.
class MsgBoxDispatchTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore();
        SessionEnvironment env = environment();
        // The lambda reads the member at each call, so a later `now += ...` reaches the session
        // without creating it again.
        env.steadyNow = [this] { return now; };
        session = FFI::create(env);
        sid = session->sessionId().toString(QUuid::WithoutBraces);
    }

    // Sends one event and lets the work it starts run before returning, so checks can follow
    // directly. The listener is obtained anew for each event, so anything that must last between
    // two events, such as the retry delay, has to live in the session's model and not in the
    // dispatcher.
    void dispatch(const Json& event)
    {
        auto dispatcher = session->ffiModel().startEventListener(session->sessionId(), "peer1");
        await(dispatcher(event));
        settle();
    }
    // The text is parsed here, so the tests of bad fields still send well-formed JSON whose
    // members are missing or of the wrong type.
    void dispatch(const char* text) { dispatch(Json::parse(text)); }

    // Counts over the whole test. Clearing ui.calls does not reset it, so successive expectations
    // in one test keep rising.
    int reconnects() { return callsFor("session_reconnect", *session); }
    // The anchor and the trailing blank keep only plain message boxes; recorded lines starting
    // with "dialog", "note" or "loading" do not count.
    QStringList boxes() const { return ui.calls.filter(QRegularExpression("^msgBox ")); }
    // Advances only the timer clock; `now` stays as it is.
    void tick(std::chrono::milliseconds step)
    {
        clock.advance(step);
        settle();
    }

    std::shared_ptr<FFI> session;
    QString sid;
    std::chrono::steady_clock::time_point now{};
};

TEST_F(MsgBoxDispatchTest, EachTypeOpensItsEntryPoint)
{
    struct Case {
        const char* type;
        const char* title;
        const char* text;
        const char* call;
    };
    const Case cases[] = {
        {"re-input-password", "Password Required", "Wrong Password",
         "dialog wrongPassword re-input-password Password Required Wrong Password"},
        {"input-2fa", "2FA", "", "dialog twoFactor input-2fa 2FA"},
        {"input-password", "Password Required", "", "dialog password input-password Password Required"},
        {"session-login", "t", "", "dialog userLogin session-login t"},
        {"session-re-login", "t", "", "dialog userLogin session-re-login t"},
        {"session-login-password", "t", "", "dialog userLoginAndPassword session-login-password t"},
        {"terminal-admin-login", "t", "", "dialog userLogin terminal-admin-login t"},
        {"terminal-admin-login-password", "t", "",
         "dialog userLoginAndPassword terminal-admin-login-password t"},
        {"wait-remote-accept-nook", "Prompt", "wait",
         "dialog waitAccept wait-remote-accept-nook Prompt wait"},
        {"on-uac", "Prompt", "uac", "dialog onBlock on-uac Prompt uac"},
        {"on-foreground-elevated", "Prompt", "fg", "dialog onBlock on-foreground-elevated Prompt fg"},
        {"wait-uac", "", "", "dialog waitUac wait-uac"},
        {"elevation-error", "Elevation Error", "e",
         "dialog elevationError elevation-error Elevation Error e"},
        // The first matching row wins: this text selects the waiting notice whatever the type.
        {"input", "Successful", "Connected, waiting for image...",
         "dialog waitingForImage input Successful Connected, waiting for image..."},
        {"info", "Title", "Text", "msgBox info Title Text "},
    };
    // Both records are cleared per row, so a match can only come from the row being dispatched.
    for (const Case& c : cases) {
        ui.calls.clear();
        ui.dialogs.clear();
        dispatch(msgbox(c.type, c.title, c.text));
        EXPECT_TRUE(ui.calls.contains(c.call)) << c.type << ": " << ui.calls.join(" | ").toStdString();
    }
    // The last row opens a plain box and the dialogs were cleared just before it, so the list is
    // empty here. That makes the indexes 0 and 1 below refer to the two logins dispatched next.
    const auto& login = ui.dialogs;
    ASSERT_TRUE(login.empty());
    // Both types open the same user login dialog, so the type has to decide the tip and whether
    // the account may be remembered: not for the terminal administrator, but for the ordinary
    // session login.
    dispatch(msgbox("terminal-admin-login", "t", ""));
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].tip, "terminal-admin-login-tip");
    EXPECT_FALSE(ui.dialogs[0].canRememberAccount);
    dispatch(msgbox("session-login", "t", ""));
    EXPECT_EQ(ui.dialogs[1].tip, "login_linux_tip");
    EXPECT_TRUE(ui.dialogs[1].canRememberAccount);
}

TEST_F(MsgBoxDispatchTest, BadFieldsAndWithdrawals)
{
    // A missing key reads as the empty text; a non-text one ends the handler.
    dispatch(R"({"name":"msgbox","type":"info"})");
    // The three blanks separate type, title, text and link, of which all but the type are empty.
    EXPECT_TRUE(ui.calls.contains("msgBox info   "));
    ui.calls.clear();
    dispatch(R"({"name":"msgbox","type":"info","title":5})");
    EXPECT_TRUE(boxes().isEmpty());

    // The tag is prefixed with the session id, so a withdrawal names the box of this session even
    // if another session uses the same tag.
    dispatch(R"({"name":"cancel_msgbox","tag":"x"})");
    EXPECT_TRUE(ui.calls.contains("dismissByTag " + sid + "-x"));
}

// Either the type or the title is enough to leave the mode: "info" does so when titled "Connection
// Error", but not when titled "Prompt".
TEST_F(MsgBoxDispatchTest, ConnectionErrorsLeaveRelativeMouseMode)
{
    for (const Json& event : {msgbox("error", "t", "x"), msgbox("info", "Connection Error", "x"),
                              msgbox("restarting", "t", "x"), msgbox("custom-error-nook", "t", "x")}) {
        // Set again for each event, because the event before has just switched it off.
        session->inputModel().relativeMouseMode().set(true);
        dispatch(event);
        EXPECT_FALSE(session->inputModel().relativeMouseMode().value()) << event.dump();
    }
    session->inputModel().relativeMouseMode().set(true);
    dispatch(msgbox("info", "Prompt", "x"));
    EXPECT_TRUE(session->inputModel().relativeMouseMode().value());
}

// The delay starts at 1 s and doubles with each further box that may retry: 1, 2, 4. It does not
// fall back when a reconnect has been sent; only a box without retry sets it back to 1.
TEST_F(MsgBoxDispatchTest, RetriesDoubleAndABoxWithoutRetryResets)
{
    const Json error = msgbox("error", "Connection Error", "Timeout", true);
    dispatch(error);
    // One millisecond short of the delay nothing may be sent, which fixes the first delay at
    // exactly 1 s.
    tick(999ms);
    EXPECT_EQ(reconnects(), 0);
    tick(1ms);
    EXPECT_EQ(reconnects(), 1);
    EXPECT_TRUE(ui.calls.contains("loading Connecting..."));
    dispatch(error);
    dispatch(error);
    EXPECT_EQ(boxes(), QStringList({"msgBox error Connection Error Timeout  reconnect=1",
                                    "msgBox error Connection Error Timeout  reconnect=2",
                                    "msgBox error Connection Error Timeout  reconnect=4"}));
    // The third box replaced the second's timer: one reconnect after 4 s, none at 2 s.
    tick(3999ms);
    // This stretch passes the 2 s mark of the second box, so a timer left over from it would have
    // raised the count to 2 already.
    EXPECT_EQ(reconnects(), 1);
    tick(1ms);
    EXPECT_EQ(reconnects(), 2);

    // Without this reset the next retry would announce 8 seconds, the double of the last 4.
    dispatch(msgbox("error", "Connection Error", "Refused"));
    EXPECT_EQ(session->ffiModel().reconnectTimeout, 1);
    dispatch(error);
    EXPECT_TRUE(boxes().last().endsWith("reconnect=1"));
    // Ten seconds cover the 1 s delay many times over, yet only one reconnect is added: a timer
    // fires once and needs another box to be armed again.
    tick(10s);
    EXPECT_EQ(reconnects(), 3);
}

TEST_F(MsgBoxDispatchTest, PressedReconnectDropsThePendingTimer)
{
    dispatch(msgbox("error", "Connection Error", "Timeout", true));
    // Checked fatally, because calling an empty callback below would throw instead of reporting a
    // failed expectation.
    ASSERT_TRUE(ui.lastMsgBox.reconnect);
    ui.lastMsgBox.reconnect();
    settle();
    EXPECT_EQ(reconnects(), 1);
    // The automatic delay was 1 s, so five seconds would have shown a second reconnect if the
    // timer had survived the button.
    tick(5s);
    EXPECT_EQ(reconnects(), 1) << "the automatic reconnect was dropped";
}

// The offline event carries no hasRetry, so whether it retries is decided by the session: not
// before the peer was ever connected, afterwards for less than 30 s. The time is compared in whole
// seconds, so 29.9 s counts as 29 and still retries, while 30.0 s shows the plain box.
TEST_F(MsgBoxDispatchTest, OfflinePeerIsRetriedForThirtySecondsOnceConnected)
{
    const Json offline = msgbox("error", "Connection Error", "Remote desktop is offline");
    dispatch(offline);
    EXPECT_EQ(boxes().last(), "msgBox error Connection Error Remote desktop is offline ");

    dispatch(kPeerInfo);
    dispatch(offline);
    EXPECT_TRUE(boxes().last().endsWith("reconnect=1"));
    // Only `now` moves, not the timer clock. The pending reconnect therefore never fires here, and
    // the delay in the box grows from 1 to 2 purely because of the second event.
    now += 29900ms;
    dispatch(offline);
    EXPECT_TRUE(boxes().last().endsWith("reconnect=2")) << "29 whole seconds";
    now += 100ms;
    dispatch(offline);
    EXPECT_EQ(boxes().last(), "msgBox error Connection Error Remote desktop is offline ");
    // The box without retry reset the series.
    dispatch(offline);
    EXPECT_TRUE(boxes().last().endsWith("reconnect=1"));
}

// The first event reconnects at once without closing dialogs or showing a box, and starts a
// five-second wait. A repeated event during that wait is ignored, so the count stays at 1. If the
// wait runs out, a second, visible reconnect follows and brings it to 2.
TEST_F(MsgBoxDispatchTest, RestartReconnectsSilentlyOnce)
{
    const Json restarting = msgbox("restarting", "Restarting", "");
    dispatch(restarting);
    dispatch(restarting);
    EXPECT_EQ(reconnects(), 1);
    EXPECT_FALSE(ui.calls.join('\n').contains("dismissAll"));
    EXPECT_TRUE(boxes().isEmpty());
    tick(5s);
    EXPECT_EQ(reconnects(), 2);
    EXPECT_TRUE(ui.calls.contains("loading Connecting..."));

    // Peer information with displays within the five seconds keeps it silent.
    ui.calls.clear();
    // Raises the count to 3 at once. The peer information that follows ends the wait, so the six
    // seconds after it add nothing.
    dispatch(restarting);
    dispatch(kPeerInfo);
    tick(6s);
    EXPECT_EQ(reconnects(), 3);
    EXPECT_FALSE(ui.calls.contains("loading Connecting..."));

    // "restarting-show" reconnects at once, visibly, and ends the silent wait.
    dispatch(restarting);
    dispatch(msgbox("restarting-show", "Restarting", ""));
    // One silent reconnect for "restarting" and one visible for "restarting-show" take the count
    // from 3 to 5. The last tick shows that no wait is left to add a sixth.
    EXPECT_EQ(reconnects(), 5);
    tick(6s);
    EXPECT_EQ(reconnects(), 5);
}

// The box is held back on the timer clock: nothing at 2999 ms, the box at 3000 ms. Retry handling
// is not lost by the delay, so the box still announces its first delay of 1 s.
TEST_F(MsgBoxDispatchTest, PrivacyModeBoxComesThreeSecondsLate)
{
    dispatch(msgbox("error", "Privacy mode", "failed", true));
    EXPECT_TRUE(boxes().isEmpty());
    tick(2999ms);
    EXPECT_TRUE(boxes().isEmpty());
    tick(1ms);
    EXPECT_EQ(boxes(), QStringList({"msgBox error Privacy mode failed  reconnect=1"}));
    EXPECT_TRUE(session->ffiModel().reconnectTimer.has_value()) << "it retries like any box with retry";
}

// The tip is joined to the message after an empty line. Messages containing one of the two codes
// are passed on unchanged, and any other text gets the tip.
TEST_F(MsgBoxDispatchTest, RelayHintTipIsDroppedForTheResetCodes)
{
    struct Case {
        const char* text;
        bool tip;
    };
    for (const Case c : {Case{"Connection reset 10054", false}, Case{"error 1104", false},
                         Case{"Failed to connect", true}}) {
        ui.calls.clear();
        dispatch(msgbox("relay-hint", "Connection Error", c.text));
        const QString expected = QString::fromLatin1(c.text) + (c.tip ? "\n\nrelay_hint_tip" : "");
        EXPECT_TRUE(ui.calls.contains("dialog relayHint relay-hint Connection Error " + expected)) << c.text;
    }
}

TEST_F(MsgBoxDispatchTest, WaitingForImage)
{
    const Json waiting = msgbox("success", "Successful", "Connected, waiting for image...");
    dispatch(waiting);
    dispatch(waiting);
    // Each notice is reported to the core, including the second one that arrives while the first
    // is still up.
    EXPECT_EQ(callsFor("session_on_waiting_for_image_dialog_show", *session), 2);
    tick(1500ms);
    // Both notices' timers fire: a second notice adds a timer.
    EXPECT_EQ(callsFor("session_input_os_password", *session), 2);

    // After a texture switch no empty OS password goes out.
    dispatch(R"({"name":"use_texture_render","v":"Y"})");
    tick(1500ms);
    EXPECT_EQ(callsFor("session_input_os_password", *session), 2);

    // Once a frame came, the notice shows nothing.
    session->ffiModel().waitForFirstImage.set(false);
    ui.calls.clear();
    dispatch(waiting);
    EXPECT_TRUE(ui.calls.isEmpty());
}

// The four events cover the fallbacks: a missing type reads as "info", a missing text as empty,
// and a duration that is missing, negative or given as text becomes 2000 ms. The text "100" is not
// converted to a number.
TEST_F(MsgBoxDispatchTest, Toasts)
{
    dispatch(R"({"name":"toast","type":"custom-error","text":"Broken","dur_msec":5000})");
    dispatch(R"({"name":"toast","text":"Fine"})");
    dispatch(R"({"name":"toast","type":"info","dur_msec":-3})");
    dispatch(R"({"name":"toast","type":"info","text":"x","dur_msec":"100"})");
    EXPECT_EQ(ui.calls.filter("sessionToast"),
              QStringList({"sessionToast custom-error Broken 5000", "sessionToast info Fine 2000",
                           "sessionToast info  2000", "sessionToast info x 2000"}));
}

TEST_F(MsgBoxDispatchTest, NoteReplacesTheBoxWhenNotesAreOn)
{
    // Answers are given as JSON text, so a string needs its own quotes inside the raw literal.
    // Here the audit server, the audit guid and the local option are all supplied, so that a note
    // can be asked for.
    standin_set_answer("session_get_audit_server_sync", R"("http://audit")");
    standin_set_answer("session_get_audit_guid", R"("g1")");
    standin_set_answer("main_get_local_option", R"("Y")");

    // With no retry there is nothing left to wait for, so the note takes the place of the box and
    // the connection is closed after it.
    dispatch(msgbox("error", "Connection Error", "Gone"));
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(ui.calls.contains("note error Connection Error Gone"));
    EXPECT_TRUE(ui.calls.contains("closeConnection -"));

    // With retry the box shows, and its OK asks for the note first.
    ui.calls.clear();
    dispatch(msgbox("error", "Connection Error", "Gone", true));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].endsWith("reconnect=1 onSubmit"));
    // Pressing OK drops the pending retry before the note is asked for, so no reconnect goes off
    // behind the open note.
    ui.lastMsgBox.onSubmit();
    settle();
    EXPECT_FALSE(session->ffiModel().reconnectTimer.has_value());
    EXPECT_TRUE(ui.calls.contains("note error Connection Error Gone"));

    // A relay hint after a connection asks for the note; a cancelled one keeps the connection.
    dispatch(kPeerInfo);
    ui.calls.clear();
    ui.noteCancels = true;
    dispatch(msgbox("relay-hint2", "Connection Error", "x"));
    EXPECT_TRUE(ui.calls.contains("note relay-hint2 Connection Error x\n\nrelay_hint_tip"));
    EXPECT_FALSE(ui.calls.contains("closeConnection -"));
}

TEST_F(MsgBoxDispatchTest, SideFeatures)
{
    dispatch(R"({"name":"portable_service_running","running":"true"})");
    EXPECT_TRUE(session->elevationModel().running);
    // Only the text "true" counts as running; any other text, here "yes", switches the state back
    // off.
    dispatch(R"({"name":"portable_service_running","running":"yes"})");
    EXPECT_FALSE(session->elevationModel().running);

    // An event with a message reports a failure in a box, while one without it opens the
    // screenshot dialog.
    dispatch(R"({"name":"screenshot","msg":"No display"})");
    EXPECT_EQ(boxes(), QStringList({"msgBox custom-nook-nocancel-hasclose Take screenshot No display "}));
    dispatch(R"({"name":"screenshot"})");
    EXPECT_TRUE(ui.calls.contains("dialog screenshot"));

    LogCapture log;
    // Both the id as a number and the path are required. The first event has the id as text and
    // the second lacks the path, so neither opens a dialog; the third is complete and adds the
    // second entry after the screenshot dialog.
    dispatch(R"({"name":"printer_request","id":"7","path":"/tmp/job"})");
    dispatch(R"({"name":"printer_request","id":7})");
    EXPECT_TRUE(ui.dialogs.size() == 1) << "only the screenshot dialog";
    dispatch(R"({"name":"printer_request","id":7,"path":"/tmp/job"})");
    ASSERT_EQ(ui.dialogs.size(), 2u);
    EXPECT_EQ(ui.dialogs[1].printerJobId, 7);
    EXPECT_EQ(ui.dialogs[1].printerJobPath, "/tmp/job");

    // The session list is text within the event. One level of escaping is removed by parsing the
    // event, and the dialog receives the inner JSON unparsed.
    dispatch(
        R"({"name":"set_multiple_windows_session","windows_sessions":"[{\"sid\":\"1\",\"name\":\"a\"}]"})");
    ASSERT_EQ(ui.dialogs.size(), 3u);
    EXPECT_EQ(ui.dialogs[2].sessions, R"([{"sid":"1","name":"a"}])");
}

// Replaces the base fixture's session with one whose HTTP service talks to a local test server.
// Requests therefore travel in real time, while the waits between attempts still run on the
// hand-driven clock. run() and finish() have to serve both.
class AuditQueryTest : public MsgBoxDispatchTest {
protected:
    void SetUp() override
    {
        MsgBoxDispatchTest::SetUp();
        // A failed start ends the set-up here, and googletest then does not run the test body.
        ASSERT_NE(server.start(), 0);
        helpers = std::make_unique<OptionHelpers>(*ffi);
        http = std::make_unique<HttpService>(*ffi, *helpers, network);
        // The service must exist before the session is created, because the environment only
        // carries a plain pointer to it.
        SessionEnvironment env = environment();
        env.http = http.get();
        session = FFI::create(env);
        // The address is dumped as JSON to get the quotes that an answer needs.
        standin_set_answer("session_get_audit_server_sync",
                           Json(server.baseUrl().toStdString() + "/api/audit/conn/active").dump().c_str());
        standin_set_answer("session_get_conn_session_id", R"("c1")");
        // Allows notes, and the token set next is what the requests carry as their bearer
        // authorization.
        await(ffi->ffiBind().mainSetLocalOption("allow-ask-for-note", "Y"));
        await(ffi->ffiBind().mainSetLocalOption("access_token", "tok"));
    }

    // The query must end before the base fixture is torn down, because finish() drives it with the
    // clock. queryDone is null in a test that never called run(), so it is tested before it is
    // read.
    void TearDown() override
    {
        // A query still waiting (on the clock or a poll of the core) would be left suspended.
        if (queryDone && !*queryDone)
            finish();
        MsgBoxDispatchTest::TearDown();
    }

    // Starts the query and advances the clock a second at a time until `requests` arrived; the seconds
    // waited before each request after the first.
    std::vector<int> run(const QString& peerId, std::size_t requests)
    {
        // Ends an earlier query first; its late requests would otherwise be counted as those of
        // the new one.
        if (queryDone && !*queryDone)
            finish();
        queryDone = std::make_shared<bool>(false);
        // The task and the flag are passed as parameters, which a coroutine copies into its own
        // frame. Captures would belong to the lambda object, which is gone once run() returns
        // while the query may still be waiting.
        const auto query = [](QCoro::Task<> inner, std::shared_ptr<bool> done) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                *done = true;
                // The flag is set before the exception goes on, so finish() ends for a failed
                // query too.
                throw;
            }
            *done = true;
        };
        runDetached(query(session->ffiModel()._queryAuditGuid(peerId), queryDone), "audit query");
        std::vector<int> waits;
        int seconds = 0;
        // The first request is sent without any wait, so the clock is not moved for it.
        testing_support::runUntil([&] { return !server.auditRequests.empty(); });
        // The limit of 20 applies to the seconds since the last request, because the counter is
        // reset with each one. It keeps a query that has stopped asking from holding the loop
        // forever.
        while (server.auditRequests.size() < requests && seconds < 20) {
            const std::size_t before = server.auditRequests.size();
            // The query has to be waiting on the clock before the clock moves. A second advanced
            // while the answer is still on its way would be lost and make the measured wait too
            // long.
            testing_support::runUntil([&] { return clock.pendingCount() > 0; });
            clock.advance(1s);
            ++seconds;
            // Real time, unlike the clock: it gives a request sent by this second up to 300 ms to
            // reach the server. If none arrives, the wait is taken to be longer and another second
            // is advanced.
            QDeadlineTimer deadline(300ms);
            while (server.auditRequests.size() == before && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (server.auditRequests.size() > before) {
                waits.push_back(seconds);
                seconds = 0;
            }
        }
        settle();
        return waits;
    }

    // Drives the query to its end, a second of the clock at a time.
    void finish()
    {
        // The clock is moved from inside the condition, because the query may start a further wait
        // after each step and the number of steps is not known beforehand.
        EXPECT_TRUE(testing_support::runUntil([&] {
            if (clock.pendingCount() > 0)
                clock.advance(1s);
            return *queryDone;
        }));
    }

    // Shared with the wrapping coroutine, which may set it after run() has returned.
    std::shared_ptr<bool> queryDone;
    IdApiTestServer server;
    QNetworkAccessManager network;
    std::unique_ptr<OptionHelpers> helpers;
    std::unique_ptr<HttpService> http;
};

// Three "null" answers lead to four requests, with waits of 1, 1 and 2 seconds between them; the
// fourth answer holds the guid and ends the query.
TEST_F(AuditQueryTest, RetriesEmptyAnswersWithGrowingWaits)
{
    for (int i = 0; i < 3; ++i)
        server.auditAnswers.push_back({200, "null"});
    server.auditAnswers.push_back({200, "\"g\""});
    EXPECT_EQ(run("a&b", 4), (std::vector<int>{1, 1, 2}));
    ASSERT_TRUE(testing_support::runUntil([&] { return callsFor("session_set_audit_guid", *session) == 1; }));
    ASSERT_EQ(server.auditRequests.size(), 4u);
    // The ampersand in the peer id is encoded as %26, otherwise it would end the id parameter and
    // start another one.
    EXPECT_EQ(server.auditRequests[0].query, "id=a%26b&session_id=c1&conn_type=0");
    EXPECT_EQ(server.auditRequests[0].authorization, "Bearer tok");
}

TEST_F(AuditQueryTest, StopsOnAStatusOrAChangedConnection)
{
    // An error status ends the query at once, unlike an empty answer, which is asked again.
    server.auditAnswers.push_back({404, "gone"});
    run("p", 1);
    finish();
    EXPECT_EQ(server.auditRequests.size(), 1u);

    server.auditRequests.clear();
    // Removes the standing answer from SetUp so that the order is fully set here: two queued
    // readings of "c1", then "c2" for every later one. The id thus changes only after the first
    // request.
    standin_clear_answer("session_get_conn_session_id");
    standin_push_answer("session_get_conn_session_id", R"("c1")");
    standin_push_answer("session_get_conn_session_id", R"("c1")");
    standin_set_answer("session_get_conn_session_id", R"("c2")");
    run("p", 1);
    finish();
    EXPECT_EQ(server.auditRequests.size(), 1u) << "the second attempt saw a new connection";
    EXPECT_EQ(callsFor("session_set_audit_guid", *session), 0);
}

// No run() here, since the start of the session triggers the query itself. An RDP connection is
// also a port forward, and the request must carry conn_type=2 where an ordinary session has 0.
TEST_F(AuditQueryTest, AnRdpConnectionAsksAsAPortForward)
{
    server.auditAnswers.push_back({200, "\"g\""});
    SessionStartOptions options;
    options.isPortForward = true;
    options.isRdp = true;
    // The peer's information starts the query by itself.
    session->start("p", options);
    ASSERT_TRUE(testing_support::runUntil([&] { return callsFor("session_set_audit_guid", *session) == 1; }));
    // Lets any further work run before counting, so a second query started by mistake would show
    // up.
    settle();
    ASSERT_EQ(server.auditRequests.size(), 1u);
    EXPECT_EQ(server.auditRequests[0].query, "id=p&session_id=c1&conn_type=2");
}

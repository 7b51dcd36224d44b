/*
 * Drives the server model's connection-manager side through fakes and a hand-moved clock, so that
 * timers fire when a test says so. Events go in as JSON of the shape the model receives, and
 * results are read from the client list, the tabs, the signal count and the fakes' call logs. The
 * record tests need no model; the fixture tests share one that runs as the manager, and the last
 * two build their own. Advancing the clock starts timed work, and draining events lets its
 * asynchronous steps finish before anything is checked.
 */
#include "async_test_helper.h"
#include "cm_client_record.h"
#include "fake_cm_core.h"
#include "fake_home_core.h"
#include "log_capture.h"
#include "manual_clock.h"

#include "models/desktop_tab_controller.h"
#include "models/server_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing_support::await;
using testing_support::drainEvents;

// The client travels as JSON text inside the event, not as a nested object, so the model has to
// parse twice. A nested value would be a different, rejected input.
Json eventWith(const char* name, const Json& client)
{
    return {{"name", name}, {"client", client.dump()}};
}

// Both id and close are text here, as in {"id":"1","close":"true"}. A numeric id is one of the
// rejected inputs in ClientListReloadAndBadInput.
Json removeEvent(int id, const char* close)
{
    return {{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", close}};
}

TEST(CmClient, DecodesRequiredAndOptionalKeys)
{
    // Since a null value in change means "remove the key", a row that needs a real JSON null
    // writes the text "null" instead. The authorized row is the one that does so.
    const struct {
        const char* what;
        Json change; // applied over a full record; null values remove the key
        bool accepted;
    } rows[] = {
        {"a full record", Json::object(), true},
        {"without the optional keys",
         {{"is_terminal", nullptr}, {"avatar", nullptr}, {"privacy_mode", nullptr}},
         true},
        {"without id", {{"id", nullptr}}, false},
        {"id as text", {{"id", "7"}}, false},
        {"id as a real", {{"id", 7.0}}, false},
        {"authorized null", {{"authorized", "null"}}, false},
        {"a text permission", {{"keyboard", "true"}}, false},
        {"avatar of another kind", {{"avatar", 3}}, false},
        {"is_terminal of another kind", {{"is_terminal", "yes"}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Json map = cmClientRecord(7);
        // Changes are laid over a complete record, so a rejected row fails because of its one
        // altered key and not because something else is absent.
        for (const auto& [key, value] : row.change.items()) {
            if (value.is_null())
                map.erase(key);
            else if (value == "null")
                map[key] = nullptr;
            else
                map[key] = value;
        }
        if (row.accepted) {
            const Client client = Client::fromJson(map);
            EXPECT_EQ(client.id, 7);
            EXPECT_EQ(client.unreadChatMessageCount.value(), 0);
        } else {
            EXPECT_THROW(Client::fromJson(map), ClientDecodeError);
        }
    }

    Json withoutPrivacy = cmClientRecord(3);
    withoutPrivacy.erase("privacy_mode");
    // Reading into an existing record differs from building a new one: here the earlier true
    // survives the missing key, while fromJson below starts from a fresh record and ends with
    // false.
    Client kept;
    kept.privacyMode = true;
    kept.readJson(withoutPrivacy);
    EXPECT_TRUE(kept.privacyMode) << "a missing privacy_mode keeps the record's value";
    const Json written = Client::fromJson(withoutPrivacy).toJson();
    // Comparing the dumped text checks key order as well as values.
    EXPECT_EQ(written.dump(), cmClientRecord(3).dump()) << "21 keys in order, privacy_mode false";
}

TEST(CmClient, TypeByTheFirstFlagThatHolds)
{
    // Rows with two flags fix the precedence: file and camera each win over terminal, and terminal
    // wins over a port forward. With no flag set the type falls back to remote.
    const struct {
        Json flags;
        ClientType type;
    } rows[] = {
        {{{"is_file_transfer", true}, {"is_terminal", true}}, ClientType::file},
        {{{"is_view_camera", true}, {"is_terminal", true}}, ClientType::camera},
        {{{"is_terminal", true}, {"port_forward", "22"}}, ClientType::terminal},
        {{{"port_forward", "localhost:22"}}, ClientType::portForward},
        {Json::object(), ClientType::remote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags.dump());
        EXPECT_EQ(Client::fromJson(cmClientRecord(1, row.flags)).type(), row.type);
    }
    EXPECT_EQ(clientTypeText(ClientType::portForward), "ClientType.portForward");
}

class CmModel : public ::testing::Test {
protected:
    // The constructor uses up one check, so each fixture test starts with an empty-tick count of
    // 1, not 0.
    CmModel()
    {
        model.setWindowControl(&window);
        clock.advance(0ms); // the first check, once the options are synced
        drainEvents();
    }

    // One check tick, its core answers all given.
    void tick()
    {
        clock.advance(500ms);
        drainEvents();
    }
    void addClient(int id, Json overrides = Json::object())
    {
        model.addConnection(eventWith("add_connection", cmClientRecord(id, std::move(overrides))));
        // Keeps the core's number equal to the model's list. Without this the next tick would see
        // a mismatch and reload from clientsState, which is an empty array unless a test fills it.
        core.clientsLength = int(model.clients().size());
        clock.advance(0ms); // the tab's bringing forward
    }
    // The tabs' keys in order; they pair with the clients.
    QStringList tabKeys() const
    {
        QStringList keys;
        for (const auto& tab : model.tabController()->state().tabs)
            keys << tab.key;
        return keys;
    }
    QStringList clientKeys() const
    {
        QStringList keys;
        for (const auto& client : model.clients())
            keys << QString::number(client->id);
        return keys;
    }

    // Order matters: the model holds on to the fakes and the clock, so it is declared last, built
    // after them and destroyed before them.
    FakeHomeCore home;
    FakeCmCore cm;
    FakeCmCore& core = cm;
    FakeCmWindow window;
    ManualClock clock;
    ServerModel model{home, clock, ServerModelOptions{{}, &cm, true}};
};

TEST_F(CmModel, ThirteenEmptyTicksCloseTheWindow)
{
    // Eleven ticks plus the constructor's check make 12 empty checks, one short of closing.
    for (int i = 0; i < 11; ++i) // and the first check
        tick();
    EXPECT_EQ(window.count("close"), 0);
    EXPECT_EQ(model.emptyTicks(), 12);

    addClient(1);
    tick();
    EXPECT_EQ(model.emptyTicks(), 0) << "a tick with a connection starts the count again";

    // The list is empty again after this, so the count of 0 seen after the next tick comes from
    // the mismatch with 5 and not from a connected client.
    model.onClientRemove(removeEvent(1, "true"));
    core.clientsLength = 5; // the core holds another number: neither counts nor resets
    tick();
    EXPECT_EQ(model.emptyTicks(), 0);
    EXPECT_TRUE(core.calls.contains("cmGetClientsState")) << "a mismatch reloads the list";
    core.clientsLength = 0;
    // Counting restarts from 0, so all 13 are needed here, with no help from the constructor's
    // check.
    for (int i = 0; i < 13; ++i)
        tick();
    EXPECT_EQ(window.count("close"), 1) << "the thirteenth empty tick closes";
}

TEST_F(CmModel, StatusWithoutIntegerEndsTheTick)
{
    const int before = model.emptyTicks();
    // The number is sent as text, so it does not count as an integer and the tick stops before the
    // empty check. The count stays at 1, then reaches 2 once a real integer arrives.
    home.connectStatus = QStringLiteral(R"({"status_num":"1"})");
    tick();
    EXPECT_EQ(model.emptyTicks(), before) << "no window checks in that tick";
    home.connectStatus = QStringLiteral(R"({"status_num":1})");
    tick();
    EXPECT_EQ(model.emptyTicks(), before + 1);
    EXPECT_EQ(model.connectStatus(), 1);
}

TEST_F(CmModel, HideCmKeepsTheWindowBackExceptForAVoiceCall)
{
    // Set before the client is added, because adding one schedules bringing its tab forward, which
    // must already be held back.
    model.setHideCm(true);
    addClient(1, {{"authorized", true}});
    clock.advance(0ms);
    tick();
    EXPECT_EQ(window.count("show"), 0);
    EXPECT_EQ(window.count("front"), 0);

    model.updateVoiceCallState(
        eventWith("update_voice_call_state", cmClientRecord(1, {{"incoming_voice_call", true}})));
    clock.advance(0ms);
    EXPECT_EQ(window.count("front"), 1) << "an incoming call comes forward even under hideCm";
    EXPECT_TRUE(model.clients().front()->incomingVoiceCall);

    // The spy starts after the accepted update, so its count covers the unknown id 9 alone.
    QSignalSpy changed(&model, &ServerModel::changed);
    model.updateVoiceCallState(
        eventWith("update_voice_call_state", cmClientRecord(9, {{"in_voice_call", true}})));
    EXPECT_EQ(changed.count(), 0) << "an unknown client changes nothing";
}

TEST_F(CmModel, BackgroundTerminalsHideTheWindow)
{
    cm.config["pellora_background_terminal"] = "true";
    addClient(1, {{"authorized", true}, {"is_terminal", true}});
    // Drops whatever adding the client asked of the window, leaving the tick's own steps for the
    // exact comparison below.
    window.calls.clear();
    tick();
    EXPECT_TRUE(model.backgroundTerminalMode());
    EXPECT_EQ(window.calls, QStringList{"hide"});

    // One client that is not a terminal is enough to end the mode, and the same tick shows the
    // window again.
    addClient(2, {{"authorized", true}});
    window.calls.clear();
    tick();
    EXPECT_FALSE(model.backgroundTerminalMode());
    EXPECT_EQ(window.calls, QStringList{"show"});
}

TEST_F(CmModel, AddAndRemoveKeepTabsPairedWithClients)
{
    addClient(1);
    addClient(1, {{"privacy_mode", true}}); // a pending client already listed: only its flag
    EXPECT_EQ(clientKeys(), QStringList{"1"});
    EXPECT_TRUE(model.clients().front()->privacyMode);

    addClient(1, {{"authorized", true}}); // the listed record is authorized in place
    EXPECT_TRUE(model.clients().front()->authorized);
    // The address is kept to prove that a repeated acceptance updates the same record instead of
    // replacing it, so holders of the record see the new flag.
    const Client* record = model.clients().front().get();
    addClient(1, {{"authorized", true}, {"privacy_mode", true}});
    EXPECT_EQ(model.clients().front().get(), record);
    EXPECT_TRUE(record->privacyMode) << "a repeated acceptance changes only the flag";

    addClient(2, {{"authorized", true}}); // a new authorized client gets a card
    EXPECT_EQ(clientKeys(), (QStringList{"1", "2"}));
    EXPECT_EQ(tabKeys(), clientKeys());

    model.onClientRemove(removeEvent(1, "false"));
    EXPECT_TRUE(model.clients().front()->disconnected) << "without close the card stays";
    EXPECT_EQ(tabKeys(), clientKeys());

    // Client 3 brings the peer id of client 1, which is marked disconnected by now. Card 1 is
    // dropped and 3 goes to the end, giving 2, 3.
    addClient(3, {{"peer_id", "100000001"}}); // the same peer again: the stale card goes
    EXPECT_EQ(clientKeys(), (QStringList{"2", "3"}));
    EXPECT_EQ(tabKeys(), clientKeys());

    model.onClientRemove(removeEvent(2, "true"));
    EXPECT_EQ(clientKeys(), QStringList{"3"});
    EXPECT_EQ(tabKeys(), clientKeys());
}

TEST_F(CmModel, RefusedLoginRemovesWithoutNotifying)
{
    addClient(1);
    addClient(2);
    QSignalSpy changed(&model, &ServerModel::changed);
    // The refusal takes client 1 and its tab out together, yet emits no change signal. Code that
    // relies on the signal alone would not learn of this removal.
    await(model.sendLoginResponse(model.clients().front(), false));
    EXPECT_EQ(clientKeys(), QStringList{"2"});
    EXPECT_EQ(tabKeys(), clientKeys());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(cm.calls.contains("cmLoginRes 1 0"));

    await(model.sendLoginResponse(model.clients().front(), true));
    drainEvents();
    EXPECT_TRUE(model.clients().front()->authorized);
    // Still a running total: the refusal added 0 and the acceptance 1.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CmModel, CloseAllSkipsTheRemovalCallback)
{
    addClient(1);
    addClient(2);
    int removals = 0;
    // This assignment replaces any callback set before, so the client list must be emptied by
    // closeAll itself and not as a side effect of tabs being removed.
    model.tabController()->onRemoved = [&](int, const QString&) { ++removals; };
    await(model.closeAll());
    EXPECT_TRUE(model.clients().empty());
    EXPECT_EQ(model.tabController()->length(), 0);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(cm.calls.contains("cmCloseConnection 1") && cm.calls.contains("cmCloseConnection 2"));
}

TEST_F(CmModel, ClientListReloadAndBadInput)
{
    // The broken element sits between two good ones, showing that decoding goes on after it. Its
    // password gives the log check below something to find if the raw element were written out.
    cm.clientsState = QString::fromStdString(
        Json::array({cmClientRecord(1), {{"id", "bad"}, {"password", "hunter2"}}, cmClientRecord(2)}).dump());
    LogCapture log;
    await(model.updateClientState());
    EXPECT_EQ(clientKeys(), (QStringList{"1", "2"})) << "a bad element is skipped";
    EXPECT_EQ(tabKeys(), clientKeys());
    EXPECT_TRUE(log.contains("Failed to decode clientJson"));
    EXPECT_FALSE(log.contains("hunter2")) << "no password reaches the log";

    // Text that does not parse as a whole is treated differently from one bad element: the reload
    // is given up and the current clients and tabs are kept.
    cm.clientsState = QStringLiteral("not json");
    await(model.updateClientState());
    EXPECT_TRUE(log.contains("Failed to decode clientsJson: 'not json'"));
    EXPECT_EQ(clientKeys(), (QStringList{"1", "2"})) << "the list stays as it was";

    // Covers missing keys, broken JSON, wrong value types and, in the last row, valid JSON that is
    // an array where an object is needed. Two of the removal rows name client 1, which is listed,
    // so accepting either by mistake would show in the final key check.
    const struct {
        Json event;
        const char* logged;
    } bad[] = {
        {{{"name", "add_connection"}}, "Failed to call loginRequest,error:"},
        {{{"name", "add_connection"}, {"client", "{"}}, "Failed to call loginRequest,error:"},
        {{{"name", "add_connection"}, {"client", 5}}, "Failed to call loginRequest,error:"},
        {{{"name", "on_client_remove"}, {"id", "x"}, {"close", "true"}}, "onClientRemove failed,error:"},
        {{{"name", "on_client_remove"}, {"id", "1"}}, "onClientRemove failed,error:"},
        {{{"name", "on_client_remove"}, {"id", 1}, {"close", "true"}}, "onClientRemove failed,error:"},
        {{{"name", "update_voice_call_state"}, {"client", "[]"}}, "updateVoiceCallState failed:"},
    };
    // Created after the reloads, so it counts signals from the bad events alone.
    QSignalSpy changed(&model, &ServerModel::changed);
    for (const auto& row : bad) {
        SCOPED_TRACE(row.event.dump());
        const std::string name = row.event["name"];
        if (name == "add_connection")
            model.addConnection(row.event);
        else if (name == "on_client_remove")
            model.onClientRemove(row.event);
        else
            model.updateVoiceCallState(row.event);
        EXPECT_TRUE(log.contains(row.logged));
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(clientKeys(), (QStringList{"1", "2"}));
}

TEST_F(CmModel, ShowElevationNotifiesOnChangeOnly)
{
    QSignalSpy changed(&model, &ServerModel::changed);
    model.setShowElevation(true);
    model.setShowElevation(true);
    model.setShowElevation(false);
    // The first true and the later false are changes; the repeated true is not. That makes 2
    // signals for 3 calls.
    EXPECT_EQ(changed.count(), 2);
}

TEST(CmModelOutsideTheManager, HiddenTimerMinimisesAfterThreeSeconds)
{
    FakeHomeCore home;
    FakeCmCore cm;
    FakeCmWindow window;
    ManualClock clock;
    // The last option is false here, where the fixture passes true. In this mode an authorized
    // connection starts the hidden timer.
    ServerModel model(home, clock, ServerModelOptions{{}, &cm, false});
    model.setWindowControl(&window);
    model.addConnection(eventWith("add_connection", cmClientRecord(1, {{"authorized", true}})));
    EXPECT_TRUE(model.cmHiddenTimerSet());
    // One millisecond short of 3000, so the next step of 1ms lands exactly on the limit.
    clock.advance(2999ms);
    EXPECT_EQ(window.count("minimize"), 0);
    clock.advance(1ms);
    EXPECT_EQ(window.count("minimize"), 1);
    EXPECT_FALSE(model.cmHiddenTimerSet());

    model.addConnection(eventWith("add_connection", cmClientRecord(2, {{"authorized", true}})));
    // Returns true because a timer was pending. Five seconds is well past the 3-second limit, so a
    // timer that survived would raise the minimize count to 2.
    EXPECT_TRUE(model.cancelCmHiddenTimer());
    clock.advance(5s);
    EXPECT_EQ(window.count("minimize"), 1);
    EXPECT_EQ(window.count("show"), 0) << "outside the manager no window steps";
}

TEST(CmPasswordRenewal, OnceForTwoCheckingModels)
{
    FakeHomeCore home;
    ManualClock clock;
    ServerModel first(home, clock);
    ServerModel second(home, clock);
    // The first round lets both models see length 6, so that the move to 8 is a change for each of
    // them.
    home.options["temporary-password-length"] = "6";
    await(first.updatePasswordModel());
    await(second.updatePasswordModel());
    home.options["temporary-password-length"] = "8";
    await(first.updatePasswordModel());
    await(second.updatePasswordModel());
    // Lets any renewal still under way reach the log before counting. The total spans both rounds
    // and both models, so a second renewal from either would fail the test.
    drainEvents();
    EXPECT_EQ(home.calls.count("mainUpdateTemporaryPassword"), 1) << "one change, one renewal";
}

} // namespace

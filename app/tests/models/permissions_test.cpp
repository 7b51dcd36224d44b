// Permissions, privacy mode, input blocking, view-only and the keyboard mode of a session.
#include "session_fixture.h"

#include "common/state_global.h"
#include "models/input_model.h"
#include "models/shared_state.h"

#include <gtest/gtest.h>

using testing_support::await;

// Tests open sessions for "peer1", feed events through dispatch and read the outcome from the
// session's models or from the per-peer states in registry. Those states are set up in SetUp,
// before a test looks one up by the peer's name.
class PermissionsTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore();
        initSharedStates(registry, "peer1");
    }

    // The session is also kept in sessions, so it stays alive after the caller's pointer goes. The
    // env holds state as a plain pointer, so a caller who passes one must keep it alive longer
    // than the session. With start false the session is only created, which lets a test ask for
    // the keyboard mode without a running session.
    std::shared_ptr<FFI> open(DesktopType kind = DesktopType::remote, StateGlobal* state = nullptr,
                              bool start = true)
    {
        SessionEnvironment env = environment(kind);
        env.stateGlobal = state;
        auto session = FFI::create(env);
        SessionStartOptions options;
        options.isFileTransfer = kind == DesktopType::fileTransfer;
        if (start)
            session->start("peer1", options);
        sessions.push_back(session);
        settle();
        return session;
    }

    // The event goes straight to a fresh listener for "peer1" rather than through the core's
    // stream. The handler is awaited first, then settle lets follow-up work finish, so callers can
    // check results at once.
    void dispatch(FFI& session, const Json& event)
    {
        auto dispatcher = session.ffiModel().startEventListener(session.sessionId(), "peer1");
        await(dispatcher(event));
        settle();
    }

    // Values are texts, not booleans: {"keyboard", "false"} becomes {"name": "permission",
    // "keyboard": "false"}. An entry with the key "name" would overwrite the event's name.
    static Json permission(std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        Json event{{"name", "permission"}};
        for (const auto& [key, value] : entries)
            event[key] = value;
        return event;
    }
};

TEST_F(PermissionsTest, OnlyTheTextTrueGrants)
{
    auto session = open();
    FfiModel& model = session->ffiModel();
    EXPECT_TRUE(model.keyboard()) << "never mentioned: granted";

    // The event's empty key and its "name" are not permissions and must leave no entry in the map.
    // The keyboard value also has to reach the shared state for the peer.
    dispatch(*session, permission({{"keyboard", "false"}, {"clipboard", "true"}, {"", "true"}}));
    EXPECT_FALSE(model.keyboard());
    EXPECT_EQ(model.permissions->at("clipboard"), true);
    EXPECT_EQ(model.permissions->count(""), 0u);
    EXPECT_EQ(model.permissions->count("name"), 0u);
    EXPECT_FALSE(KeyboardEnabledState::find(registry, "peer1").value());

    // The keyboard is already denied here, so its staying false shows that "TRUE" does not grant
    // it. The event leaves out the clipboard, whose earlier value has to survive.
    dispatch(*session, permission({{"keyboard", "TRUE"}}));
    EXPECT_FALSE(model.keyboard());
    EXPECT_EQ(model.permissions->at("clipboard"), true) << "entries are only added or overwritten";
    dispatch(*session, permission({{"keyboard", "true"}}));
    EXPECT_TRUE(model.keyboard());
    EXPECT_TRUE(KeyboardEnabledState::find(registry, "peer1").value());
}

TEST_F(PermissionsTest, AFileTransferSessionLeavesTheKeyboardStateAlone)
{
    // The model still takes the denial, but the shared keyboard state keeps the true it had after
    // SetUp.
    auto session = open(DesktopType::fileTransfer);
    dispatch(*session, permission({{"keyboard", "false"}}));
    EXPECT_FALSE(session->ffiModel().keyboard());
    EXPECT_TRUE(KeyboardEnabledState::find(registry, "peer1").value());
}

TEST_F(PermissionsTest, LosingTheKeyboardInRelativeMouseModeIsToldOnce)
{
    auto session = open();
    dispatch(*session, permission({{"keyboard", "false"}}));
    EXPECT_EQ(ui.calls.filter("toast").size(), 0) << "relative mouse mode was off";

    dispatch(*session, permission({{"keyboard", "true"}}));
    session->inputModel().relativeMouseMode().set(true);
    // The first denial takes the keyboard away while the mode is on and gives the toast. The
    // second changes nothing more, so the count has to stay at 1.
    dispatch(*session, permission({{"keyboard", "false"}}));
    dispatch(*session, permission({{"keyboard", "false"}}));
    EXPECT_EQ(ui.calls.filter("toast rel-mouse-permission-lost-tip").size(), 1);
}

TEST_F(PermissionsTest, ViewOnlyNeedsAPeerOfAtLeastOnePointTwo)
{
    auto session = open();
    FfiModel& model = session->ffiModel();
    auto& remoteCursor = ShowRemoteCursorState::find(registry, "peer1");

    // This version is just below the limit: the request is dropped and the remote cursor state
    // stays as it was.
    model.pi->version = "1.1.9";
    model.setViewOnly("peer1", true);
    EXPECT_FALSE(model.viewOnly);
    EXPECT_FALSE(remoteCursor.value());

    model.pi->version = "1.2.0";
    model.setViewOnly("peer1", true);
    EXPECT_TRUE(model.viewOnly);
    EXPECT_TRUE(remoteCursor.value()) << "a view-only session always shows the remote cursor";

    // Leaving view-only takes the cursor state from the toggle option, so the answer has to be in
    // place before the call.
    standin_set_answer("session_get_toggle_option_sync", "false");
    model.setViewOnly("peer1", false);
    EXPECT_FALSE(model.viewOnly);
    EXPECT_FALSE(remoteCursor.value()) << "back to the session's own option";

    // Both events carry the same word, first as a JSON text and then as a JSON boolean. Only the
    // second one switches the mode.
    dispatch(*session, {{"name", "sync_peer_option"}, {"k", "view-only"}, {"v", "true"}});
    EXPECT_FALSE(model.viewOnly) << "a text is not a boolean";
    dispatch(*session, {{"name", "sync_peer_option"}, {"k", "view-only"}, {"v", true}});
    EXPECT_TRUE(model.viewOnly);
}

TEST_F(PermissionsTest, PrivacyModeAndInputBlockingAreReadBack)
{
    auto session = open();
    auto& privacy = PrivacyModeState::find(registry, "peer1");
    // The toggle option says whether privacy mode is on, and the other option names its
    // implementation. On with "null" falls back to privacy_mode_impl_mag. The event's own
    // privacy_mode field has no effect.
    standin_set_answer("session_get_toggle_option_sync", "true");
    standin_set_answer("session_get_option", "null");
    dispatch(*session, {{"name", "update_privacy_mode"}, {"privacy_mode", "ignored"}});
    EXPECT_EQ(privacy.value(), "privacy_mode_impl_mag");
    standin_set_answer("session_get_option", "\"privacy_mode_impl_virtual_display\"");
    dispatch(*session, {{"name", "update_privacy_mode"}});
    EXPECT_EQ(privacy.value(), "privacy_mode_impl_virtual_display");
    // The option still names the virtual display here, but a toggle that reads false wins and
    // leaves an empty state.
    standin_set_answer("session_get_toggle_option_sync", "false");
    dispatch(*session, {{"name", "update_privacy_mode"}});
    EXPECT_EQ(privacy.value(), "");

    auto& block = BlockInputState::find(registry, "peer1");
    dispatch(*session, {{"name", "update_block_input_state"}, {"input_state", "on"}});
    EXPECT_TRUE(block.value());
    dispatch(*session, {{"name", "update_block_input_state"}, {"input_state", "off"}});
    EXPECT_FALSE(block.value());
}

TEST_F(PermissionsTest, TheKeyboardModeIsOneThePeerSupports)
{
    struct Row {
        const char* name;
        const char* source;
        const char* current;
        std::vector<const char*> supported; // answers in the order asked
        const char* set;                    // nullptr: nothing set
    };
    // With "Input source 2" the current mode is not asked for: "false", "true" rejects map and
    // then accepts legacy. With "Input source 1" a supported current mode is left alone. For
    // "other" the three answers reject it, reject map and accept translate. If nothing is
    // supported, nothing is set.
    const std::vector<Row> rows{
        {"toolkit-ignores-current", "Input source 2", "\"translate\"", {"false", "true"}, "legacy"},
        {"toolkit-map-first", "Input source 2", "\"legacy\"", {"true"}, "map"},
        {"current-supported", "Input source 1", "\"translate\"", {"true"}, nullptr},
        {"current-unsupported", "Input source 1", "\"other\"", {"false", "false", "true"}, "translate"},
        {"no-current", "Input source 1", "null", {"true"}, "map"},
        {"none-supported", "Input source 1", "null", {"false", "false", "false"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The session gets a pointer to this object. As session is declared later, it is released
        // first at the end of the row, once sessions has been cleared.
        StateGlobal state;
        state.inputSource = row.source;
        // Each row expects at most one set call, so calls and answers of the row before must not
        // carry over.
        standin_reset();
        auto session = open(DesktopType::remote, &state, false);
        standin_set_answer("session_get_keyboard_mode", row.current);
        // This is the standing answer once the pushed ones are used up, so a question beyond the
        // row's list counts as unsupported.
        standin_set_answer("session_is_keyboard_mode_supported", "false");
        for (const char* answer : row.supported)
            standin_push_answer("session_is_keyboard_mode_supported", answer);
        await(session->ffiModel().checkDesktopKeyboardMode());
        settle();
        const auto set = callsOf("session_set_keyboard_mode");
        if (!row.set) {
            EXPECT_TRUE(set.empty());
        } else {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set.front().at("value"), row.set);
        }
        EXPECT_EQ(callsOf("session_get_keyboard_mode").empty(), std::string(row.source) == "Input source 2");
        sessions.clear();
    }
}

TEST_F(PermissionsTest, SyncedKeyboardModeIsReadAgain)
{
    auto session = open();
    // The core's answer, not the event's value, is taken.
    standin_set_answer("session_get_keyboard_mode", "\"translate\"");
    dispatch(*session, {{"name", "sync_peer_option"}, {"k", "keyboard_mode"}, {"v", "map"}});
    EXPECT_EQ(session->inputModel().keyboardMode, "translate");
    // Without a stored mode the model falls back to "legacy", not to the mode it held before.
    standin_set_answer("session_get_keyboard_mode", "null");
    await(session->inputModel().updateKeyboardMode());
    EXPECT_EQ(session->inputModel().keyboardMode, "legacy");
}

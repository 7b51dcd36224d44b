// What the peer tells of itself: "peer_info", "sync_peer_info", "sync_platform_additions" and the
// display restored after a reconnect.
#include "session_fixture.h"
#include "session_window_services.h"

#include "models/elevation_model.h"
#include "models/input_model.h"
#include "models/shared_state.h"

#include <gtest/gtest.h>

using testing_support::await;

namespace {

// Builds a complete report with displays of 1920x1080 placed side by side: the second starts at x
// = 1920, the third at 3840. As in the real event, the current display is text, and the displays,
// features and resolutions are JSON encoded as text.
Json peerInfo(const char* current = "0", int displays = 2)
{
    // Starts as an explicit array, so that a count of 0 is sent as "[]" and not as "null".
    Json list = Json::array();
    for (int i = 0; i < displays; ++i)
        list.push_back({{"x", 1920 * i}, {"y", 0}, {"width", 1920}, {"height", 1080}});
    return {{"name", "peer_info"},
            {"version", "1.4.6"},
            {"username", "u"},
            {"hostname", "h"},
            {"platform", "Windows"},
            {"sas_enabled", "false"},
            {"current_display", current},
            {"displays", list.dump()},
            {"features", R"({"privacy_mode":true})"},
            {"resolutions", R"([{"width":1280,"height":720}])"}};
}

} // namespace

// Feeds events to a session of "peer1" and reads the result from its model, from the shared states
// and from the calls made to the core.
class PeerInfoTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore();
        session = makeSession();
        // The shared states are kept per peer id and must exist before an event updates them or a
        // test looks them up.
        initSharedStates(registry, "peer1");
    }

    // Returns only after the event and the work it started have run, so the checks can follow
    // directly.
    void dispatch(const Json& event)
    {
        auto dispatcher = session->ffiModel().startEventListener(session->sessionId(), "peer1");
        await(dispatcher(event));
        settle();
    }

    // Gives a null value when the operation was never called. Asking that for a member throws, so
    // a missing call fails the test instead of passing unnoticed.
    static Json lastCall(const std::string& op)
    {
        const auto calls = callsOf(op);
        return calls.empty() ? Json() : calls.back();
    }

    // Looks the object up at each use, so it also follows a session that a test has replaced.
    PeerInfo& pi() { return *session->ffiModel().pi; }

    std::shared_ptr<FFI> session;
};

TEST_F(PeerInfoTest, AppliesThePeersTextsDisplaysAndFeatures)
{
    int notified = 0;
    session->ffiModel().addObserver([&] { ++notified; });
    dispatch(peerInfo("1"));
    EXPECT_EQ(pi().hostname, "h");
    EXPECT_EQ(pi().currentDisplay, 1);
    // The first current display reported is also kept as the primary one, which is later used when
    // the shown display disappears.
    EXPECT_EQ(pi().primaryDisplay, 1);
    EXPECT_EQ(CurrentDisplayState::find(registry, "peer1").value(), 1);
    EXPECT_EQ(pi().displaysCount.value(), 2);
    EXPECT_TRUE(pi().features.privacyMode);
    ASSERT_EQ(pi().resolutions.size(), 1);
    EXPECT_EQ(pi().resolutions.first().toString(), "Resolution(1280,720)");
    EXPECT_TRUE(session->elevationModel().canElevate);
    EXPECT_TRUE(pi().isSet.value());
    // All fields of one event are announced together, with a single notification.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(callsOf("main_load_recent_peers").size(), 1u);
    EXPECT_EQ(session->inputModel().keyboardMode, "legacy") << "no mode stored: legacy";
    EXPECT_TRUE(ui.calls.contains("dismissAll"));
}

TEST_F(PeerInfoTest, ASecondSessionOfThePeerKeepsItsOwnDisplay)
{
    // With more than one session open on the peer, the reported current display belongs to another
    // session and must not move this one. It still serves as the primary display, but only the
    // first report does.
    standin_set_answer("peer_get_sessions_count", "2");
    pi().currentDisplay = 1;
    dispatch(peerInfo("0"));
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_EQ(pi().primaryDisplay, 0) << "the first report is still the primary display";
    dispatch(peerInfo("1"));
    EXPECT_EQ(pi().primaryDisplay, 0) << "set once";
}

// With two displays the valid indexes are 0 and 1, so 2 is replaced by 0 and logged. The primary
// display is taken after this correction, so it is 0 as well.
TEST_F(PeerInfoTest, ACurrentDisplayOutsideItsOwnListReadsAsZero)
{
    LogCapture log;
    dispatch(peerInfo("2"));
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_EQ(pi().primaryDisplay, 0);
    EXPECT_EQ(pi().getCurDisplays().size(), 1);
    EXPECT_TRUE(log.contains("current display 2 is not one of the 2 displays"));
    // All displays stay all displays, and an empty list has nothing to check against.
    dispatch(peerInfo("-1"));
    EXPECT_EQ(pi().currentDisplay, -1);
    dispatch(peerInfo("3", 0));
    // Kept although no display 3 exists, since there is no list to compare it with.
    EXPECT_EQ(pi().currentDisplay, 3);
}

// Fields are applied one after another without undoing earlier ones. The username comes before the
// missing hostname and stays, the platform comes after it and is never set, and the information is
// not marked as set.
TEST_F(PeerInfoTest, AMissingTextFailsTheEventAtItsStep)
{
    Json event = peerInfo();
    event.erase("hostname");
    dispatch(event);
    EXPECT_EQ(pi().username, "u") << "the steps before it stay";
    EXPECT_TRUE(pi().platform.isEmpty());
    EXPECT_FALSE(pi().isSet.value());
    // The event is cached before its fields are read, so it is there even when reading them fails.
    EXPECT_TRUE(session->ffiModel().cachedPeerData.peerInfo.contains("version"));

    for (const char* key : {"displays", "features"}) {
        SCOPED_TRACE(key);
        Json broken = peerInfo();
        // Two kinds of bad content: the displays are valid JSON but hold numbers instead of
        // objects, while the features cannot be parsed at all. The key is compared as a
        // std::string, because comparing two char pointers would compare addresses.
        broken[key] = key == std::string("displays") ? R"([1, 2])" : "not json";
        dispatch(broken);
        EXPECT_FALSE(pi().isSet.value());
    }
}

// The sources are asked in a fixed order. Android means touch even against a local "N"; elsewhere
// a local "Y" or "N" decides, even against the session option; only without either does the
// session option count.
TEST_F(PeerInfoTest, TouchModeComesFromThePlatformTheLocalOptionOrTheSessionOption)
{
    struct Row {
        const char* name;
        const char* platform;
        const char* local;
        const char* session;
        bool touch;
    };
    for (const Row& row :
         {Row{"android", "Android", "\"N\"", "\"\"", true}, Row{"local-yes", "Linux", "\"Y\"", "\"\"", true},
          Row{"local-no", "Linux", "\"N\"", "\"1\"", false},
          Row{"session-set", "Linux", "\"\"", "\"1\"", true},
          Row{"session-empty", "Linux", "\"\"", "\"\"", false}}) {
        SCOPED_TRACE(row.name);
        standin_set_answer("main_get_local_option", row.local);
        standin_set_answer("session_get_option", row.session);
        Json event = peerInfo();
        event["platform"] = row.platform;
        dispatch(event);
        EXPECT_EQ(session->ffiModel().touchMode, row.touch);
    }
}

// The events build on each other, so their order matters: each one changes the map that the
// previous one left.
TEST_F(PeerInfoTest, PlatformAdditionsAreReadMergedAndTheirVirtualDisplaysDropped)
{
    LogCapture log;
    Json event = peerInfo();
    event["platform_additions"] =
        R"({"is_wayland":true,"tavrix_virtual_displays":[1,2],"amyuni_virtual_displays":2})";
    dispatch(event);
    EXPECT_TRUE(pi().isWayland());
    EXPECT_EQ(pi().TavrixVirtualDisplays(), QList<int>({1, 2}));

    event["platform_additions"] = "{broken";
    dispatch(event);
    EXPECT_TRUE(log.contains("Failed to decode platformAdditions "));
    EXPECT_TRUE(pi().isWayland()) << "the previous map stays";
    EXPECT_TRUE(pi().isSet.value()) << "the event goes on";

    // A later event is merged into the map: headless is added and Wayland stays. The two
    // virtual-display keys are the exception, as they are dropped first and then hold only what
    // the new object brings.
    dispatch({{"name", "sync_platform_additions"},
              {"platform_additions", R"({"headless":true,"amyuni_virtual_displays":1})"}});
    EXPECT_TRUE(pi().isHeadless());
    EXPECT_TRUE(pi().isWayland());
    EXPECT_EQ(pi().amyuniVirtualDisplayCount(), 1);
    EXPECT_TRUE(pi().TavrixVirtualDisplays().isEmpty()) << "absent from the new object";

    // Whole numbers that int cannot hold count as absent.
    dispatch({{"name", "sync_platform_additions"},
              {"platform_additions",
               R"({"amyuni_virtual_displays":4294967298,"tavrix_virtual_displays":[1,4294967297]})"}});
    // 4294967298 is 2^32 + 2 and would turn into 2 if cut to 32 bits, and 4294967297 would turn
    // into 1. Reading them as absent gives a count of 0 and a list with a single 1.
    EXPECT_EQ(pi().amyuniVirtualDisplayCount(), 0);
    EXPECT_EQ(pi().TavrixVirtualDisplays(), QList<int>({1}));

    dispatch({{"name", "sync_platform_additions"}, {"platform_additions", ""}});
    EXPECT_EQ(pi().amyuniVirtualDisplayCount(), 0);
    EXPECT_TRUE(pi().isHeadless()) << "only the two virtual-display keys go";
    // The cache holds the additions as text, so they are parsed before being compared with the
    // live map. Both must agree, or a replay from the cache would bring back old values.
    const Json cached =
        Json::parse(session->ffiModel().cachedPeerData.peerInfo.at("platform_additions").get<std::string>());
    EXPECT_EQ(cached, pi().platformAdditions);

    // Valid JSON, but not an object, so it is refused like broken text. Together with "{broken"
    // above that makes two log lines.
    dispatch({{"name", "sync_platform_additions"}, {"platform_additions", "[1]"}});
    EXPECT_EQ(log.lines().filter("Failed to decode platformAdditions ").size(), 2);
}

// The primary display is preferred, but here it is number 1 and only one display is left, so the
// choice falls to the first, number 0.
TEST_F(PeerInfoTest, UnpluggingTheShownDisplaySwitchesToThePrimaryOrTheFirst)
{
    standin_set_answer("is_support_multi_ui_session", "true");
    dispatch(peerInfo("1"));
    ASSERT_EQ(pi().primaryDisplay, 1);
    const Json one = Json::array({{{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}});
    dispatch({{"name", "sync_peer_info"}, {"displays", one.dump()}});
    EXPECT_TRUE(
        ui.calls.contains("msgBox custom-nook-nocancel-hasclose-info Prompt display_is_plugged_out_msg "));
    EXPECT_EQ(lastCall("session_switch_display").at("value"), Json::array({0}));
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_EQ(CurrentDisplayState::find(registry, "peer1").value(), 0);
    EXPECT_EQ(pi().displaysCount.value(), 1);
    // The cached report takes over the new list, so a replay does not show the unplugged display
    // again.
    EXPECT_EQ(session->ffiModel().cachedPeerData.peerInfo.at("displays"), one.dump());

    dispatch({{"name", "sync_peer_info"}, {"displays", "[]"}});
    EXPECT_TRUE(ui.calls.contains("msgBox nocancel-error Prompt No Displays "));
}

// After a reconnect the peer reports display 0 although 1 was chosen before. The switch back is
// put off by 1500 ms: nothing is sent at 1499 ms, and one millisecond later display 1 is requested
// and the pending entry is cleared.
TEST_F(PeerInfoTest, TheChosenDisplayIsRestoredAfterAReconnectOnTheWindowsClock)
{
    session->ffiModel().lastSelectedDisplay = 1;
    dispatch(peerInfo("0"));
    EXPECT_EQ(session->ffiModel().pendingMonitorRestoreDisplay, 1);
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(callsOf("session_switch_display").empty());
    clock.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(lastCall("session_switch_display").at("value"), Json::array({1}));
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_FALSE(session->ffiModel().pendingMonitorRestoreDisplay);

    struct Row {
        const char* name;
        std::optional<int> chosen;
        const char* reported;
        int displays;
    };
    // In none of these rows is there anything to restore: no choice was made, the choice is
    // already shown, display 3 does not exist among two, or all displays are wanted and there are
    // none.
    for (const Row& row : {Row{"no-choice", std::nullopt, "0", 2}, Row{"same-as-reported", 0, "0", 2},
                           Row{"gone", 3, "0", 2}, Row{"all-without-displays", -1, "0", 0}}) {
        SCOPED_TRACE(row.name);
        session->ffiModel().lastSelectedDisplay = row.chosen;
        dispatch(peerInfo(row.reported, row.displays));
        EXPECT_FALSE(session->ffiModel().pendingMonitorRestoreDisplay);
        // Not even a timer may be started, as opposed to one that fires and then does nothing.
        EXPECT_EQ(clock.pendingCount(), 0u);
    }

    // All displays are wanted and two exist, so only the option set next stands in the way of a
    // restore.
    session->ffiModel().lastSelectedDisplay = -1;
    standin_set_answer("session_get_use_all_my_displays_for_the_remote_session", "\"Y\"");
    dispatch(peerInfo("0"));
    EXPECT_FALSE(session->ffiModel().pendingMonitorRestoreDisplay) << "all my displays";
}

TEST_F(PeerInfoTest, AReplayFromACacheLeavesNoRestoreAndKeepsTheResolutions)
{
    pi().resolutions = {Resolution{640, 480}};
    session->ffiModel().lastSelectedDisplay = 1;
    // Called directly instead of through the dispatcher, because the last argument marks the
    // report as a replay from the cache. The resolutions in the event are then ignored and the
    // existing ones stay.
    await(session->ffiModel().handlePeerInfo(peerInfo("0"), "peer1", true));
    settle();
    EXPECT_FALSE(session->ffiModel().pendingMonitorRestoreDisplay);
    EXPECT_EQ(pi().resolutions, QList<Resolution>({Resolution{640, 480}}));
    EXPECT_TRUE(callsOf("session_get_use_all_my_displays_for_the_remote_session").empty())
        << "no spreading over local screens for a replay";
}

// With three remote displays and two local screens, this window takes display 0 and one more
// window is requested for display 1. Display 2 has no screen left and is not opened.
TEST_F(PeerInfoTest, AllMyDisplaysSpreadsThePeersDisplaysOverTheLocalScreens)
{
    SessionWindowServices services(facility, clock, context.get());
    services.state->displays = R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0,"w":1280,"h":1024}])";
    SessionEnvironment env = environment();
    services.attach(env);
    session = FFI::create(env);
    QStringList opened;
    // Stands in for the main window, which is asked to open further windows; it records the method
    // with its argument and answers with an empty value.
    facility.setMethodHandler(
        MultiWindowFacility::kMainWindowId,
        [&](QString method, WindowCallValue argument, int) -> QCoro::Task<WindowCallValue> {
            opened.append(method + " " + windowCallText(argument));
            co_return WindowCallValue{};
        });
    standin_set_answer("session_get_use_all_my_displays_for_the_remote_session", "\"Y\"");
    standin_set_answer("is_support_multi_ui_session", "true");
    // The peer reports display 1, so the 0 expected below can only come from the spreading.
    Json event = peerInfo("1", 3);
    dispatch(event);
    // The request to the other window arrives after the event has been handled, so the test waits
    // for it.
    EXPECT_TRUE(testing_support::runUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_EQ(CurrentDisplayState::find(registry, "peer1").value(), 0);
    EXPECT_EQ(lastCall("session_switch_display").at("value"), Json::array({0}));
    ASSERT_EQ(opened.size(), 1) << "two local screens: one more display opens elsewhere";
    // Cuts off the method name before the first blank and keeps the whole rest, even if the
    // argument contains blanks itself.
    const Json request = Json::parse(opened.first().section(' ', 1).toStdString());
    EXPECT_EQ(request.at("display"), 1);
    EXPECT_EQ(request.at("display_count"), 3);
    EXPECT_TRUE(request.contains("screen_rect"));

    // One local screen, or a peer without several UI sessions: nothing is spread.
    for (const char* screens : {R"([{"x":0,"y":0,"w":1920,"h":1080}])", ""}) {
        services.state->displays = screens;
        opened.clear();
        // Set to the display that the event reports, so a spreading that still took place would be
        // visible as a change to 0.
        pi().currentDisplay = 2;
        dispatch(peerInfo("2", 3));
        EXPECT_EQ(pi().currentDisplay, 2);
        EXPECT_TRUE(opened.isEmpty());
    }
}

// One session with the stand-in's two-display peer: switched, unplugged, plugged, followed; its
// keyboard mode, quality figures and recording, all through the core.
#include "session_fixture.h"

#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/input_model.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/shared_state.h"
#include "utils/monitor_switch.h"

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::runUntil;

namespace {

// Display 1 begins at x = 1920, where display 0 ends, so the two lie side by side without overlap.
// The same text configures the peer at the start and brings the second display back later, which
// makes the replugged list identical to the first.
const char* const kTwoDisplays =
    R"([{"x": 0, "y": 0, "width": 1920, "height": 1080}, {"x": 1920, "y": 0, "width": 1280, "height": 720}])";

Json twoDisplayPeer()
{
    // One keyboard mode leaves the session no choice, so the mode it sends to the core can be
    // checked exactly. A rate of 0 keeps frames from arriving unasked.
    Json peer = Json::parse(R"({"fps": 0, "keyboard_modes": ["legacy"]})");
    peer["displays"] = Json::parse(kTwoDisplays);
    return Json{{"remote_peers", {{"*", peer}}}};
}

} // namespace

// Starts the core with the two-display peer and makes one session, which each test starts itself.
// Checks read both ends: the models for what the user would see, and the core's call log for what
// the session asked of it.
class SessionDisplaysEndToEnd : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore(twoDisplayPeer());
        initSharedStates(registry, "peer1");
        // The extra 28 leaves a canvas of 1000 x 600, which the scale expected after the switch to
        // display 1 depends on.
        window.size = QSizeF(1000, 600 + 28);
        session = makeSession();
        sessions.push_back(session);
    }

    // The sizes told to the core since the last look.
    std::vector<std::array<int64_t, 3>> takeSizes()
    {
        std::vector<std::array<int64_t, 3>> sizes;
        const auto calls = callsOf("session_set_size");
        // callsOf() returns the whole log each time, so reading resumes at the first entry not
        // handed out yet. With one entry seen and three logged, entries 1 and 2 are returned.
        for (size_t i = seenSizes; i < calls.size(); ++i)
            sizes.push_back({calls[i].at("display").get<int64_t>(), calls[i].at("width").get<int64_t>(),
                             calls[i].at("height").get<int64_t>()});
        seenSizes = calls.size();
        return sizes;
    }

    // Gives a null Json when nothing has been switched, so a comparison fails cleanly instead of
    // reading the back of an empty list.
    Json lastSwitch() const
    {
        const auto calls = callsOf("session_switch_display");
        return calls.empty() ? Json() : calls.back().at("value");
    }

    // Waits for the current display and its rectangle together, since the index alone could match
    // before the canvas area has followed. The rectangle must also be present, so a missing one
    // never counts as shown.
    bool showsDisplay(int display)
    {
        return runUntil([&] {
            settle();
            return session->ffiModel().pi->currentDisplay == display && session->ffiModel().rect &&
                   session->ffiModel().rect == session->ffiModel().displaysRect();
        });
    }

    std::shared_ptr<FFI> session;
    // Number of "session_set_size" calls already returned by takeSizes().
    size_t seenSizes = 0;
};

TEST_F(SessionDisplaysEndToEnd, ATwoDisplayPeerIsSwitchedUnpluggedAndFollowed)
{
    TavrixImpl& core = ffi->ffiBind();
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    await(core.sessionSetViewStyle(session->sessionId(), QStringLiteral("adaptive")));
    ASSERT_TRUE(showsDisplay(0));
    // An exact list, not just the last entry: the session must have told the core one size and no
    // more by now.
    EXPECT_EQ(takeSizes(), (std::vector<std::array<int64_t, 3>>{{0, 1920, 1080}}));
    ASSERT_FALSE(callsOf("session_set_keyboard_mode").empty());
    EXPECT_EQ(callsOf("session_set_keyboard_mode").back().at("value"), "legacy")
        << "the only mode the peer has";

    // The user picks display 1: the core switches and the peer's "switch_display" makes it current.
    const SwitchDisplayCall switchDisplay = [&core](QUuid sessionId, QList<qint32> displays) {
        return core.sessionSwitchDisplay(true, sessionId, displays);
    };
    openMonitorInTheSameTab(1, *session, switchDisplay);
    ASSERT_TRUE(showsDisplay(1));
    EXPECT_EQ(lastSwitch(), Json::array({1}));
    EXPECT_EQ(takeSizes().back(), (std::array<int64_t, 3>{1, 1280, 720}));
    EXPECT_EQ(CurrentDisplayState::find(registry, "peer1").value(), 1);
    // The width is the tighter fit: 1000 / 1280 = 0.78125, against 600 / 720 = 0.833 for the
    // height.
    EXPECT_NEAR(session->canvasModel().scale(), 1000.0 / 1280.0, 1e-9) << "adaptive over 1000 x 600";

    // Display 1 is unplugged: a prompt, and the peer is asked for its primary display.
    ASSERT_EQ(standin_set_peer_displays(sessionText(*session).c_str(),
                                        R"([{"x": 0, "y": 0, "width": 1920, "height": 1080}])"),
              1);
    ASSERT_TRUE(showsDisplay(0));
    // The link is empty, so the joined record ends in a space. contains() compares whole entries,
    // and the space has to stay.
    EXPECT_TRUE(
        ui.calls.contains("msgBox custom-nook-nocancel-hasclose-info Prompt display_is_plugged_out_msg "));
    EXPECT_EQ(lastSwitch(), Json::array({0}));
    EXPECT_EQ(session->ffiModel().pi->displaysCount.value(), 1);

    // It comes back, and the peer asks the session to follow it there.
    ASSERT_EQ(standin_set_peer_displays(sessionText(*session).c_str(), kTwoDisplays), 1);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return session->ffiModel().pi->displaysCount.value() == 2;
    }));
    // Drops the sizes logged so far, so that the exact list below holds only what the follow
    // request causes.
    takeSizes();
    ASSERT_EQ(post(*session, Json::array({0, R"({"name":"follow_current_display","display_idx":"1"})"})), 1);
    ASSERT_TRUE(showsDisplay(1));
    EXPECT_EQ(lastSwitch(), Json::array({1}));
    EXPECT_EQ(takeSizes(), (std::vector<std::array<int64_t, 3>>{{1, 1280, 720}}));

    // Out-of-range follows are dropped on the way in.
    const size_t switches = callsOf("session_switch_display").size();
    ASSERT_EQ(post(*session, Json::array({0, R"({"name":"follow_current_display","display_idx":"7"})"})), 1);
    // Gives the request time to arrive and be handled; without it the unchanged count would prove
    // nothing. Index 7 is out of range because two displays allow only 0 and 1.
    settle();
    EXPECT_EQ(callsOf("session_switch_display").size(), switches);
    EXPECT_EQ(session->ffiModel().pi->currentDisplay, 1);
}

TEST_F(SessionDisplaysEndToEnd, TheCoreReportsQualityAndRecording)
{
    session->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*session));
    QualityMonitorModel& quality = session->qualityMonitorModel();
    ASSERT_TRUE(runUntil([&] { return quality.data().fps.has_value(); }));
    // The figure comes from the peer's configured rate of 0, so "0" is a reported value and
    // differs from having no value yet.
    EXPECT_EQ(quality.data().fps, QString("0")) << "the rate of the one display shown";
    EXPECT_EQ(quality.data().codecFormat, QString("VP9"));

    RecordingModel& recording = session->recordingModel();
    await(recording.toggle());
    // The end of toggle() is not taken as proof that recording runs, so the model's state is
    // waited for before the core is asked too.
    ASSERT_TRUE(runUntil([&] { return recording.isRecording(); }));
    EXPECT_TRUE(ffi->ffiBind().sessionGetIsRecording(session->sessionId()));

    // The view style and edge band are kept for the peer, so a new session finds them.
    TavrixImpl& core = ffi->ffiBind();
    await(core.sessionSetScrollStyle(session->sessionId(), QStringLiteral("scrolledge")));
    await(core.sessionSetEdgeScrollEdgeThickness(session->sessionId(), 40));
    // A second session to the same peer id while the first is still open. Its canvas model has to
    // load both values through the two calls below, since they were set only through the first
    // session's id.
    auto again = makeSession();
    sessions.push_back(again);
    again->start("peer1");
    ASSERT_TRUE(waitForPeerInfo(*again));
    await(again->canvasModel().updateScrollStyle());
    await(again->canvasModel().initializeEdgeScrollEdgeThickness());
    EXPECT_EQ(again->canvasModel().scrollStyle(), ScrollStyle::scrolledge);
    EXPECT_EQ(again->canvasModel().edgeScrollEdgeThickness(), 40);
}

// Relative mouse mode on a hand-driven clock: turning it on and off, the steps sent every 16 ms, the
// pointer kept at the image's centre, the buttons and the Control+Alt exit.
#include "input_fixture.h"

#include "models/ffi_model.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class RelativeMouse : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        SessionEnvironment env = environment();
        env.windowId = MultiWindowFacility::kMainWindowId;
        session = makeSessionIn(env);
        framed = session;
        session->ffiModel().pi->platform = QStringLiteral("Windows");
        session->ffiModel().pi->version = QStringLiteral("1.4.5");
        window.size = QSizeF(800, 600);
        window.ratio = 1;
        facility.setFrame(MultiWindowFacility::kMainWindowId, QRectF(100, 50, 800, 600));
        input().updateImageWidgetSize(QSizeF(400, 300));
    }

    // A pointer event at a view position, the region's corner at (10, 20) of the window.
    PointerEventInfo at(double x, double y) const
    {
        PointerEventInfo info;
        info.kind = PointerKind::hover;
        info.windowPosition = QPointF(10 + x, 20 + y);
        info.localPosition = QPointF(x, y);
        info.device = PointerDeviceKind::mouse;
        return info;
    }
    void hover(double x, double y) { input().onPointHover(at(x, y)); }

    bool turnOn()
    {
        const bool accepted = input().setRelativeMouseMode(true);
        settle();
        standin_clear_call_log();
        return accepted;
    }
    std::vector<Json> cursorCalls(const char* op) const { return callsOf(op); }

    std::shared_ptr<FFI> framed; // the session in the window the facility knows
};

TEST_F(RelativeMouse, SupportAndRefusals)
{
    struct Case {
        const char* platform;
        const char* version;
        bool sized;
        bool keyboard;
        bool accepted;
        const char* toast;
    };
    const Case cases[] = {
        {"Windows", "1.4.5", true, true, true, "toast rel-mouse-exit-{Ctrl+Alt}-tip"},
        {"Mac OS", "1.10.0", true, true, true, "toast rel-mouse-exit-{Ctrl+Alt}-tip"},
        {"Linux", "1.4.6", true, true, false, "toast rel-mouse-not-supported-peer-tip"},
        {"Windows", "1.4.4", true, true, false, "toast rel-mouse-not-supported-peer-tip"},
        {"Windows", "", true, true, false, "toast rel-mouse-not-supported-peer-tip"},
        {"Windows", "1.4.5", false, true, false, "toast rel-mouse-not-ready-tip"},
        {"Windows", "1.4.5", true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.version);
        session = makeInputSession();
        session->ffiModel().pi->platform = c.platform;
        session->ffiModel().pi->version = c.version;
        (*session->ffiModel().permissions)["keyboard"] = c.keyboard;
        if (c.sized)
            input().updateImageWidgetSize(QSizeF(400, 300));
        ui.calls.clear();
        EXPECT_EQ(input().setRelativeMouseMode(true), c.accepted);
        EXPECT_EQ(input().relativeMouseMode().value(), c.accepted);
        EXPECT_EQ(ui.calls, c.toast ? QStringList{c.toast} : QStringList{});
        settle();
        EXPECT_EQ(mouseMessages().size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(mouseMessages().back(),
                      R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})");
        }
        input().setRelativeMouseMode(false);
        standin_clear_call_log();
    }
}

TEST_F(RelativeMouse, StepsGoAtMostEverySixteenMillisecondsAndWholeOnly)
{
    ASSERT_TRUE(turnOn());
    hover(200, 150); // engages: clipped, recentred; this position is only recorded
    EXPECT_TRUE(mouseMessages().empty());
    hover(203, 150);
    hover(205, 151);
    hover(206, 151);
    EXPECT_TRUE(mouseMessages().empty()) << "held for the timer";
    clock.advance(16ms);
    settle();
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{R"({"type":"move_relative","x":"6","y":"1"})"});

    // Fractions add up: 0.4 three times is one step, and a huge jump is sent 10000 at a time.
    standin_clear_call_log();
    for (int i = 1; i <= 3; ++i)
        input().relativeMouse().handleRelativeMouseMove(QPointF(206 + 0.4 * i, 151));
    clock.advance(16ms);
    input().relativeMouse().handleRelativeMouseMove(QPointF(25206 + 1.2, 151));
    clock.advance(16ms);
    input().relativeMouse().handleRelativeMouseMove(QPointF(25206 + 1.2, 151));
    clock.advance(16ms);
    settle();
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"type":"move_relative","x":"1","y":"0"})",
                                                         R"({"type":"move_relative","x":"10000","y":"0"})"}));
    EXPECT_EQ(input().relativeMouse().pendingDeltaX(), 0);

    // Turning off sends the marker, then what was still pending. (The far move above put the pointer
    // back at the centre: its landing there is not a movement.)
    input().relativeMouse().handleRelativeMouseMove(QPointF(200, 150));
    standin_clear_call_log();
    input().relativeMouse().handleRelativeMouseMove(QPointF(203, 150));
    EXPECT_TRUE(input().setRelativeMouseMode(false));
    settle();
    const std::vector<std::string> sent = mouseMessages();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"({"relative_mouse_mode":"0"})");
    EXPECT_EQ(sent[1], R"({"type":"move_relative","x":"10000","y":"0"})") << "the clamped rest comes later";
}

TEST_F(RelativeMouse, EdgeThresholds)
{
    EXPECT_DOUBLE_EQ(RelativeMouseModel::calculateEdgeThreshold(QSizeF(600, 800)), 60);
    EXPECT_DOUBLE_EQ(RelativeMouseModel::calculateEdgeThreshold(QSizeF(100, 800)), 20);
    EXPECT_DOUBLE_EQ(RelativeMouseModel::calculateEdgeThreshold(QSizeF(3000, 2000)), 100);
}

TEST_F(RelativeMouse, ThePointerIsConfinedToTheImageAndPutBackAtItsCentreNearAnEdge)
{
    ASSERT_TRUE(turnOn());
    hover(200, 150);
    settle();
    // The image of 400 x 300 whose region starts at (10, 20) of a frame at (100, 50) with no border.
    const std::vector<Json> clips = cursorCalls("main_clip_cursor");
    ASSERT_FALSE(clips.empty());
    EXPECT_EQ(clips.back(),
              Json({{"left", 110}, {"top", 70}, {"right", 510}, {"bottom", 370}, {"enable", true}}));
    ASSERT_TRUE(input().relativeMouse().pointerLockCenterScreen().has_value());
    EXPECT_EQ(*input().relativeMouse().pointerLockCenterScreen(), QPointF(310, 220));
    EXPECT_EQ(cursorCalls("main_set_cursor_position").back(), Json({{"x", 310}, {"y", 220}}));

    // Near the edge (within 30 px of 300): after the step goes, the pointer is put back once, and the
    // position it lands on is not a movement.
    standin_clear_call_log();
    hover(200, 280);
    clock.advance(16ms);
    settle();
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{R"({"type":"move_relative","x":"0","y":"130"})"});
    EXPECT_EQ(cursorCalls("main_set_cursor_position").size(), 1u);
    hover(200, 150);
    clock.advance(16ms);
    settle();
    EXPECT_EQ(mouseMessages().size(), 1u) << "the recentred position was skipped";

    // Three failed warps 100 ms apart leave the mode with a toast.
    standin_set_answer("main_set_cursor_position", "false");
    standin_clear_call_log();
    ui.calls.clear();
    hover(200, 290);
    clock.advance(16ms);
    settle();
    for (int retry = 0; retry < 2; ++retry) {
        clock.advance(100ms);
        settle();
    }
    EXPECT_EQ(cursorCalls("main_set_cursor_position").size(), 3u);
    EXPECT_FALSE(input().relativeMouseMode().value());
    EXPECT_EQ(ui.calls.filter("toast ").size(), 1) << "the lock failed, told once";
    EXPECT_FALSE(input().relativeMouse().cursorClipActive());
    EXPECT_EQ(cursorCalls("main_clip_cursor").back().at("enable"), false);
}

TEST_F(RelativeMouse, ButtonsGoWithoutPositionsAndControlAltLeaves)
{
    ASSERT_TRUE(turnOn());
    input().onPointDown([&] {
        PointerEventInfo down = at(200, 150);
        down.kind = PointerKind::down;
        down.buttons = 4;
        return down;
    }());
    settle();
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{R"({"type":"down","buttons":"wheel"})"});

    // Alt, then Control: the Control goes nowhere and the mode is off.
    standin_clear_call_log();
    EXPECT_FALSE(input().relativeMouse().handleKeyEvent(
        key(KeyEventKind::down, KEY_LEFTALT, LogicalKey::altLeft), false, false, false));
    EXPECT_TRUE(input().relativeMouse().handleKeyEvent(
        key(KeyEventKind::down, KEY_RIGHTCTRL, LogicalKey::controlRight), true, false, false));
    EXPECT_FALSE(input().relativeMouseMode().value());
    settle();
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{R"({"relative_mouse_mode":"0"})"});
}

TEST_F(RelativeMouse, WithoutAWindowFrameOrWithAFailedSendTheModeLeaves)
{
    // A window the facility does not know: the request is accepted, and the first move leaves the mode.
    session = makeInputSession();
    session->ffiModel().pi->platform = QStringLiteral("Windows");
    session->ffiModel().pi->version = QStringLiteral("1.4.5");
    input().updateImageWidgetSize(QSizeF(400, 300));
    ASSERT_TRUE(turnOn());
    EXPECT_TRUE(input().relativeMouseMode().value());
    hover(10, 10);
    settle();
    EXPECT_FALSE(input().relativeMouseMode().value()) << "no frame to confine the pointer to";
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{R"({"relative_mouse_mode":"0"})"});

    // A step that fails to send leaves the mode.
    session = framed;
    ASSERT_TRUE(turnOn());
    hover(200, 150);
    hover(205, 150);
    standin_set_failure("session_send_mouse", "failed", "broken", nullptr);
    clock.advance(16ms);
    settle();
    standin_clear_answer("session_send_mouse");
    EXPECT_FALSE(input().relativeMouseMode().value());
}

} // namespace

// The wheel, the trackpad's pan, pinch and fling, and the touch messages, as the core receives them.
#include "input_fixture.h"

#include "models/ffi_model.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds the text of a scroll message. Comparison is by string, so the space after each colon
// matters, as do the quoted numbers: wheel("wheel", 0, -1) gives {"type": "wheel", "x": "0", "y":
// "-1"}. Pointer messages are written without those spaces.
std::string wheel(const char* type, int x, int y)
{
    return std::string(R"({"type": ")") + type + R"(", "x": ")" + std::to_string(x) + R"(", "y": ")" +
           std::to_string(y) + R"("})";
}

// Two separate clocks are in play. The member now answers the session's steadyNow and is moved by
// after(), which sets the gap between wheel events; the fixture's clock is moved with advance()
// and runs the fling's timers.
class InputModelWheel : public InputFixture {
protected:
    void SetUp() override
    {
        // The base builds its session first; it is then replaced by one from the same environment
        // with steadyNow swapped. The lambda reads now through this, so later calls of after() are
        // seen by the session.
        InputFixture::SetUp();
        SessionEnvironment env = environment();
        env.steadyNow = [this] { return now; };
        session = makeSessionIn(env);
        // Written into the new session, so it has to follow the replacement. A Windows peer gets
        // plain steps, with neither the Mac speed-up nor the Linux fraction.
        platform("Windows");
    }

    void platform(const char* name) { session->ffiModel().pi->platform = QString::fromLatin1(name); }
    void after(std::chrono::milliseconds step) { now += step; }

    std::vector<std::string> pointerMessages() const { return messagesOf("session_send_pointer"); }
    void clearCalls() { standin_clear_call_log(); }

    std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
};

TEST_F(InputModelWheel, WheelStepsByAxisAndSign)
{
    struct Case {
        QPointF delta;
        std::string sent;
    };
    // One step goes out on the axis with the larger delta, with its sign turned: 100 down the
    // vertical axis gives -1, and {-30, 20} gives 1 on the horizontal axis and nothing on the
    // other.
    const Case cases[] = {
        {{0, 100}, wheel("wheel", 0, -1)}, {{0, -100}, wheel("wheel", 0, 1)},
        {{100, 0}, wheel("wheel", -1, 0)}, {{-30, 20}, wheel("wheel", 1, 0)},
        {{50, 50}, wheel("wheel", 0, -1)}, // a tie goes on the vertical axis
        {{0, 0.4}, wheel("wheel", 0, 0)},  // less than a pixel is still sent
    };
    for (const Case& c : cases) {
        clearCalls();
        input().enterOrLeave(true);
        input().onWheel(c.delta);
        EXPECT_EQ(mouseMessages(), std::vector<std::string>{c.sent}) << c.delta.x() << "," << c.delta.y();
    }
    clearCalls();
    session->ffiModel().viewOnly = true;
    input().onWheel({0, 100});
    input().onWheel({0, std::nan("")});
    EXPECT_TRUE(mouseMessages().empty());
}

// Both the gap and the distance count: 200 pixels give 3 steps after 30 ms, 2 after 60 ms and 1
// after 100 ms, while 100 pixels after 60 ms give 1.
TEST_F(InputModelWheel, AFastWheelOnAMacPeerTakesBiggerSteps)
{
    struct Case {
        const char* platform;
        std::chrono::milliseconds gap;
        double pixels;
        int step;
    };
    const Case cases[] = {
        {"Mac OS", 30ms, 200, 3}, {"Mac OS", 60ms, 200, 2},  {"Mac OS", 100ms, 200, 1},
        {"Mac OS", 60ms, 100, 1}, {"Windows", 30ms, 200, 1},
    };
    for (const Case& c : cases) {
        platform(c.platform);
        input().enterOrLeave(true);
        // This event only supplies the time from which the gap is measured. Its message is cleared
        // below, and the entering before it forgets the previous case's last event.
        input().onWheel({0, c.pixels});
        after(c.gap);
        clearCalls();
        input().onWheel({0, c.pixels});
        EXPECT_EQ(mouseMessages(), std::vector<std::string>{wheel("wheel", 0, -c.step)})
            << c.platform << " " << c.gap.count() << " ms " << c.pixels;
    }
    // The first event after entering the view is never faster.
    platform("Mac OS");
    input().onWheel({0, 200});
    after(30ms);
    // Without this call the second event, 30 ms after the first, would take 3 steps as in the
    // table.
    input().enterOrLeave(true);
    clearCalls();
    input().onWheel({0, 200});
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{wheel("wheel", 0, -1)});
}

TEST_F(InputModelWheel, TrackpadStepsArePannedByTheirDominantAxisAndAPinchPansNothing)
{
    struct Case {
        QPointF pan;
        std::vector<std::string> sent;
    };
    // The sign is kept here, unlike the wheel's: a pan of 3 sends 3. The weaker axis is zeroed
    // when the other dominates, a small movement of 0.3 is still sent as 1, and {0.05, 0.08} is
    // too little to send.
    const Case cases[] = {
        {{0.5, 3.0}, {wheel("trackpad", 0, 3)}},    {{0.05, 0.3}, {wheel("trackpad", 0, 1)}},
        {{-0.3, 0.05}, {wheel("trackpad", -1, 0)}}, {{0.05, 0.08}, {}},
        {{2.5, 2.0}, {wheel("trackpad", 2, 2)}}, // neither axis dominates
    };
    for (const Case& c : cases) {
        clearCalls();
        // The gesture is left without an end, since ending it is what can start a fling.
        input().onPanZoomStart({10, 10});
        input().onPanZoomUpdate(c.pan, 1.0);
        EXPECT_EQ(mouseMessages(), c.sent) << c.pan.x() << "," << c.pan.y();
    }

    // A pinch sends its change times 1000 and no pan; the end sends 0.
    clearCalls();
    // The first update changes the scale by 0.05, sent as 50, and its pan is ignored. The second
    // repeats 1.05, so the scale has not changed and its pan of 5 goes out as a trackpad step.
    input().onPanZoomStart({10, 10});
    input().onPanZoomUpdate({0, 5}, 1.05);
    input().onPanZoomUpdate({0, 5}, 1.05);
    input().onPanZoomEnd({10, 10});
    EXPECT_EQ(pointerMessages(), (std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":50}})",
                                                           R"({"k":"touch","v":{"t":"scale","v":0}})"}));
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{wheel("trackpad", 0, 5)});
    clock.advance(10s); // the last step of 5 flings
    input().waitLastFlingDone();
}

TEST_F(InputModelWheel, ALinuxPeerGetsAFractionOfTheMovement)
{
    platform("Linux");
    input().onPanZoomStart({0, 0});
    for (int i = 0; i < 20; ++i)
        input().onPanZoomUpdate({0, 10}, 1.0); // 0.6 a step
    // Twelve whole steps owed, give or take the last one's rounding.
    const std::vector<std::string> sent = mouseMessages();
    // Twenty updates of 0.6 owe 12 steps. Rounding each update by itself would give 0 or 20, so
    // the count shows that the fraction is carried over.
    EXPECT_NEAR(double(sent.size()), 12, 1);
    EXPECT_EQ(sent.front(), wheel("trackpad", 0, 1));
}

TEST_F(InputModelWheel, AnAndroidPeerGetsTouchPansAndNeverAScale)
{
    platform("Android");
    input().onPointHover(mouse(PointerKind::hover, 300, 200)); // the pointer is ours
    clearCalls();
    input().ctrl = true;
    const double bar = state.tabBarHeight(); // the positions are the window's
    input().onPanZoomStart({100.7, 50.2 + bar});
    // Both parts are cut towards zero, so 3.9 becomes 3 and -3.2 becomes -3. The scale of 1.5
    // produces no message.
    input().onPanZoomUpdate({3.9, -3.2}, 1.5);
    input().onPanZoomEnd({104, 48 + bar});
    EXPECT_EQ(pointerMessages(),
              (std::vector<std::string>{
                  R"({"k":"touch","v":{"t":"pan_start","v":{"x":100,"y":50}},"ctrl":"true"})",
                  R"({"k":"touch","v":{"t":"pan_update","v":{"x":3,"y":-3}},"ctrl":"true"})",
                  R"({"k":"touch","v":{"t":"pan_end","v":{"x":104,"y":48}},"ctrl":"true"})",
              }));
    // Nothing goes out as a trackpad step; on Android the pan travels by the touch messages alone.
    EXPECT_TRUE(mouseMessages().empty());
}

TEST_F(InputModelWheel, AFlingDecaysEveryThirtyMillisecondsAndAnyStopEndsIt)
{
    input().onPanZoomStart({0, 0});
    input().onPanZoomUpdate({10, 0}, 1.0);
    // Removes the pan's own step of 10, so the list holds the fling's messages alone.
    clearCalls();
    input().onPanZoomEnd({0, 0});
    ASSERT_TRUE(input().flingRunning);
    // One hundred ticks are more than the fling lasts, so its own end is covered too. The figures
    // fit a loss of 3 percent a tick: 9.7, 9.4, 9.1, 8.9, 8.6 are cut to 9, 9, 9, 8, 8, and tick
    // 75 still has 1.02 while the next would have 0.99.
    for (int tick = 0; tick < 100; ++tick)
        clock.advance(30ms);
    const std::vector<std::string> sent = mouseMessages();
    ASSERT_EQ(sent.size(), 75u);
    EXPECT_EQ(
        std::vector<std::string>(sent.begin(), sent.begin() + 5),
        (std::vector<std::string>{wheel("trackpad", 9, 0), wheel("trackpad", 9, 0), wheel("trackpad", 9, 0),
                                  wheel("trackpad", 8, 0), wheel("trackpad", 8, 0)}));
    EXPECT_EQ(sent.back(), wheel("trackpad", 1, 0));
    EXPECT_FALSE(input().flingRunning);

    // Entering the view ends a running fling at once; so does the next gesture's end, without waiting,
    // and its last step of 2 at speed 100 flings no more.
    for (const bool stopByEnter : {true, false}) {
        input().onPanZoomStart({0, 0});
        input().onPanZoomUpdate({0, 20}, 1.0);
        input().onPanZoomEnd({0, 0});
        clock.advance(30ms);
        ASSERT_TRUE(input().flingRunning);
        clearCalls();
        if (stopByEnter) {
            input().enterOrLeave(true);
        } else {
            input().onPanZoomStart({0, 0});
            input().onPanZoomUpdate({0, 2}, 1.0);
            input().onPanZoomEnd({0, 0});
        }
        EXPECT_FALSE(input().flingRunning);
        // No timer may be left pending: the fling is cancelled, not just muted. Advancing a second
        // then confirms that no late step follows.
        EXPECT_EQ(clock.pendingCount(), 0u);
        clock.advance(1s);
        EXPECT_EQ(mouseMessages(), stopByEnter ? std::vector<std::string>{}
                                               : std::vector<std::string>{wheel("trackpad", 0, 2)});
    }
}

TEST_F(InputModelWheel, TrackpadSpeedOutOfRangeIsStoredAsOneHundred)
{
    struct Case {
        const char* answer;
        int speed;
        bool stored;
    };
    // An answer out of range is replaced by 100 and written back to the core. A missing answer
    // also gives 100 but is not written back.
    const Case cases[] = {{"200", 200, false}, {"5", 100, true}, {"2000", 100, true}, {"null", 100, false}};
    for (const Case& c : cases) {
        clearCalls();
        standin_set_answer("session_get_trackpad_speed", c.answer);
        testing_support::await(input().updateTrackpadSpeed());
        // Lets the write back reach the call log before it is counted.
        settle();
        EXPECT_EQ(input().trackpadSpeed, c.speed) << c.answer;
        EXPECT_DOUBLE_EQ(input().trackpadSpeedFactor, c.speed / 100.0);
        EXPECT_EQ(callsFor("session_set_trackpad_speed", *session), c.stored ? 1 : 0) << c.answer;
    }
    standin_clear_answer("session_get_trackpad_speed");

    // At 200 the steps double and a fling needs a last step above 4.
    testing_support::await([this]() -> QCoro::Task<> {
        // The lambda is a temporary that lives until the whole await expression ends, so its
        // captured this is still valid when the coroutine resumes. Storing the task and awaiting
        // it in a later statement would leave it dangling.
        standin_set_answer("session_get_trackpad_speed", "200");
        co_await input().updateTrackpadSpeed();
    }());
    clearCalls();
    input().onPanZoomStart({0, 0});
    // The 1.5 is doubled to 3, which is sent whole but stays under the limit of 4, so the end
    // starts no fling.
    input().onPanZoomUpdate({0, 1.5}, 1.0);
    input().onPanZoomEnd({0, 0});
    EXPECT_EQ(mouseMessages(), std::vector<std::string>{wheel("trackpad", 0, 3)});
    EXPECT_FALSE(input().flingRunning);
}

TEST_F(InputModelWheel, TheToolkitsEventsReachTheirHandlers)
{
    const auto wheelEvent = [](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        return QWheelEvent(QPointF(20, 20), QPointF(20, 20), pixels, angle, Qt::NoButton, Qt::NoModifier,
                           phase, false);
    };
    input().enterOrLeave(true);
    // With no pixel delta the angle is used. Qt's sign is turned on the way: a negative angle ends
    // up as -1 and a positive delta as 1.
    input().onPointerSignalImage(wheelEvent({}, {0, -120}, Qt::NoScrollPhase)); // a notch towards the user
    input().onPointerSignalImage(wheelEvent({0, 30}, {0, 120}, Qt::NoScrollPhase));
    input().onPointerSignalImage(wheelEvent({}, {}, Qt::ScrollBegin));
    // Events with a scroll phase take the trackpad path and keep their sign. The momentum event is
    // ignored. The step of 6 is large enough to fling, but the clock is not advanced, so no fling
    // step is recorded.
    input().onPointerSignalImage(wheelEvent({0, 6}, {0, 6}, Qt::ScrollUpdate));
    input().onPointerSignalImage(wheelEvent({0, 40}, {0, 40}, Qt::ScrollMomentum));
    input().onPointerSignalImage(wheelEvent({}, {}, Qt::ScrollEnd));
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{wheel("wheel", 0, -1), wheel("wheel", 0, 1),
                                                         wheel("trackpad", 0, 6)}));

    // Also removes the scale of 0 that the end of the scroll sent.
    clearCalls();
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    const auto gesture = [device](Qt::NativeGestureType type, double value, QPointF delta) {
        return QNativeGestureEvent(type, device, 2, QPointF(20, 20), QPointF(20, 20), QPointF(20, 20), value,
                                   delta);
    };
    input().onPointerPanZoomStart(gesture(Qt::BeginNativeGesture, 0, {}));
    // Qt gives each zoom as an increment, and the handler multiplies them up: 1.1 is a change of
    // 0.1, sent as 100, and 1.1 times 1.1 is 1.21, a further change of 0.11, sent as 110.
    input().onPointerPanZoomUpdate(gesture(Qt::ZoomNativeGesture, 0.1, {}));
    input().onPointerPanZoomUpdate(gesture(Qt::ZoomNativeGesture, 0.1, {}));
    input().onPointerPanZoomEnd(gesture(Qt::EndNativeGesture, 0, {}));
    EXPECT_EQ(pointerMessages(), (std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":100}})",
                                                           R"({"k":"touch","v":{"t":"scale","v":110}})",
                                                           R"({"k":"touch","v":{"t":"scale","v":0}})"}));
}

} // namespace

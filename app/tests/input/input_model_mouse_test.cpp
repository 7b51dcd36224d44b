/*
 * Feeds pointer events to a session's input model and compares the JSON text recorded for the core
 * with the exact strings expected. Events enter through the handlers for hover, down, move and up,
 * or through the lower calls for taps, window edges and position mapping. State left by one event
 * decides what the next one sends: the buttons last held, whether a move has gone out since
 * entering, who has the mouse, and whether the pointer is a real mouse. The order of calls inside
 * a test therefore matters as much as their arguments.
 */
#include "input_fixture.h"

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"

#include <gtest/gtest.h>

namespace {

using Kind = PointerKind;

class InputModelMouse : public InputFixture {};

// Moves carry the position with its fraction dropped, so 130.9 goes out as 130. Button messages
// carry 0,0 instead: the press at (120, 60) sends no position of its own, although the last hover
// was at (100, 50).
TEST_F(InputModelMouse, HoverPressDragAndRelease)
{
    input().onPointHover(mouse(Kind::hover, 100.7, 50.2));
    input().onPointDown(mouse(Kind::down, 120, 60, 1));
    input().onPointMove(mouse(Kind::move, 130.9, 61, 1));
    // The event reports no buttons any more, yet the message must name the left one, so the model
    // takes it from the buttons it remembered and then sets lastButtons to 0.
    input().onPointUp(mouse(Kind::up, 130.9, 61, 0));
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{
                                   R"({"buttons":"","type":"","x":"100","y":"50"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                                   R"({"buttons":"left","type":"","x":"130","y":"61"})",
                                   R"({"buttons":"left","type":"up","x":"0","y":"0"})",
                               }));
    EXPECT_EQ(input().lastButtons, 0);
}

TEST_F(InputModelMouse, TheFirstPressAfterEnteringIsPrecededByAMoveThere)
{
    // Entering makes the next press send a move first, so that the peer's pointer is at (40, 30)
    // before the button goes down. The second press is a pixel further right and gets no move.
    input().enterOrLeave(true);
    input().onPointDown(mouse(Kind::down, 40, 30, 1));
    input().onPointDown(mouse(Kind::down, 41, 30, 1)); // a move was sent since entering
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{
                                   R"({"buttons":"","type":"","x":"40","y":"30"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                               }));
}

// The last argument is a bit mask: 1 is left, 2 is right. Going from 1 to 3 adds bit 2, a right
// press; going from 3 to 2 loses bit 1, a left release. The toolkit reports both as moves, so the
// handler has to compare masks.
TEST_F(InputModelMouse, ASecondButtonArrivesAsAMove)
{
    input().onPointHover(mouse(Kind::hover, 10, 10));
    input().onPointDown(mouse(Kind::down, 10, 10, 1));
    input().onPointMove(mouse(Kind::move, 10, 10, 3));
    input().onPointMove(mouse(Kind::move, 10, 10, 2));
    input().onPointUp(mouse(Kind::up, 10, 10, 2)); // an up still reporting the buttons held before
    const std::vector<std::string> messages = mouseMessages();
    // The hover and the first left press are messages 0 and 1; the changes of interest start at 2.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[2], R"({"buttons":"right","type":"down","x":"0","y":"0"})");
    EXPECT_EQ(messages[3], R"({"buttons":"left","type":"up","x":"0","y":"0"})");
    EXPECT_EQ(messages[4], R"({"buttons":"right","type":"up","x":"0","y":"0"})");
    EXPECT_EQ(input().lastButtons, 0);
}

TEST_F(InputModelMouse, HeldModifiersFollowInTheirOrder)
{
    // The fields are set in a different order from the one expected in the text, which is fixed as
    // ctrl, shift, alt, command. A modifier that is not held is left out and not sent as false.
    input().command = input().alt = input().shift = input().ctrl = true;
    input().onPointHover(mouse(Kind::hover, 100, 50));
    input().command = input().shift = false;
    input().onPointHover(mouse(Kind::hover, 101, 50));
    EXPECT_EQ(
        mouseMessages(),
        (std::vector<std::string>{
            R"({"buttons":"","type":"","x":"100","y":"50","ctrl":"true","shift":"true","alt":"true","command":"true"})",
            R"({"buttons":"","type":"","x":"101","y":"50","ctrl":"true","alt":"true"})",
        }));
}

TEST_F(InputModelMouse, ViewOnlySessionsSendPointerEventsOnlyWithShowMyCursor)
{
    session->ffiModel().viewOnly = true;
    input().onPointHover(mouse(Kind::hover, 5, 5));
    input().onPointDown(mouse(Kind::down, 5, 5, 1));
    EXPECT_TRUE(mouseMessages().empty());
    // Releases the button while sending is still blocked, so the hover below starts with nothing
    // held. The final list also shows that this release sent nothing.
    input().onPointUp(mouse(Kind::up, 5, 5));

    // viewOnly stays true; this flag alone lets the hover through.
    session->ffiModel().showMyCursor = true;
    input().onPointHover(mouse(Kind::hover, 6, 5));
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"buttons":"","type":"","x":"6","y":"5"})"}));
}

// The distance is taken per axis, not in a straight line: (112, 62) is about 17 pixels from (100,
// 50) but 12 on each axis, so it is held. A held position becomes the new reference, which is why
// (120, 70), 8 further on both axes, is held as well. Held positions are not sent later.
TEST_F(InputModelMouse, AfterThePeersMoveOnlyAPointerFartherThanTwelvePixelsTakesTheMouseBack)
{
    input().onPointHover(mouse(Kind::hover, 100, 50));
    session->cursorModel().setLocalHasMouse(false);    // the peer's user moved the mouse
    input().onPointHover(mouse(Kind::hover, 112, 62)); // 12 on both axes: held back
    input().onPointHover(mouse(Kind::hover, 120, 70)); // measured from the last held position
    input().onPointHover(mouse(Kind::hover, 120, 83)); // 13 down: the local user has the mouse again
    input().onPointHover(mouse(Kind::hover, 121, 83));
    EXPECT_TRUE(session->cursorModel().localHasMouse());
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"buttons":"","type":"","x":"100","y":"50"})",
                                                         R"({"buttons":"","type":"","x":"120","y":"83"})",
                                                         R"({"buttons":"","type":"","x":"121","y":"83"})"}));
}

// A y of -40 is raised to 0 and still sent, unlike a point past the display's right edge, which
// the next test shows being dropped.
TEST_F(InputModelMouse, PositionsAboveTheViewAreSentAsTheTopRow)
{
    state.fullscreen.set(true); // no tab bar: the view starts at the window's top
    input().onPointHover(mouse(Kind::hover, 300, -40));
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"buttons":"","type":"","x":"300","y":"0"})"}));
}

TEST_F(InputModelMouse, PointsOffTheDisplayAreDroppedExceptThePrimaryRelease)
{
    input().onPointHover(mouse(Kind::hover, 10, 10));
    input().onPointDown(mouse(Kind::down, 10, 10, 1));
    input().onPointMove(mouse(Kind::move, 2000, 10, 1)); // dropped
    // The release lies off the display too but has to go out, or the peer would keep the left
    // button pressed. Its message needs no position, so there is nothing to clamp.
    input().onPointUp(mouse(Kind::up, 2000, 10));
    const std::vector<std::string> messages = mouseMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2], R"({"buttons":"left","type":"up","x":"0","y":"0"})");
}

TEST_F(InputModelMouse, TouchOnTheViewSwitchesThePointerHandlersOff)
{
    input().onPointDown(mouse(Kind::down, 10, 10, 1, PointerDeviceKind::touch));
    input().onPointMove(mouse(Kind::move, 20, 10, 1, PointerDeviceKind::touch));
    input().onPointUp(mouse(Kind::up, 20, 10, 0, PointerDeviceKind::touch));
    EXPECT_TRUE(mouseMessages().empty());
    EXPECT_FALSE(input().isPhysicalMouse.value());

    // The hover that brings the mouse back is itself sent, not used up by the switch.
    input().onPointHover(mouse(Kind::hover, 30, 10)); // a mouse again
    EXPECT_TRUE(input().isPhysicalMouse.value());
    EXPECT_EQ(mouseMessages().size(), 1u);
}

// The tap is a coroutine that sends its down and then suspends. Closing starts while it waits, so
// when it resumes the session is closing and the up is skipped. Both tasks must be started before
// either is awaited, or the tap would finish first.
TEST_F(InputModelMouse, ATapWhoseSessionClosesAfterItsDownSendsNoUp)
{
    auto tap = input().tap(MouseButtons::left); // waits for the core's answer to the down
    auto close = session->close();
    testing_support::await(std::move(close));
    testing_support::await(std::move(tap));
    // The closing session also leaves relative mouse mode, which the peer is always told.
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"type":"down","buttons":"left"})",
                                                         R"({"relative_mouse_mode":"0"})"}));
}

TEST_F(InputModelMouse, ButtonActionsNeedTheKeyboardPermissionAndNoCameraView)
{
    input().alt = true;
    testing_support::await(input().tap(MouseButtons::right));
    session->ffiModel().setPermissions({{"keyboard", false}});
    // Without the keyboard permission this down leaves no trace; the list below holds the earlier
    // tap's pair alone.
    testing_support::await(input().sendMouse("down", MouseButtons::left));
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"type":"down","buttons":"right","alt":"true"})",
                                                         R"({"type":"up","buttons":"right","alt":"true"})"}));

    // A camera session replaces the first one, and the log is cleared so that the earlier tap is
    // not counted against it.
    session = makeInputSession(ConnType::viewCamera);
    standin_clear_call_log();
    testing_support::await(input().tapDown(MouseButtons::left));
    input().onPointHover(mouse(Kind::hover, 30, 10));
    input().handleCameraHover({30, 10});
    EXPECT_TRUE(mouseMessages().empty());
}

TEST_F(InputModelMouse, LeavingTheViewMovesToTheNearestEdge)
{
    // The positions are the window's, so the tab bar's height is added to reach a given row of the
    // view. Two pixels below the bar goes to row 0, and 1915 goes to 1919, the last column; the
    // other coordinate is kept.
    const double top = state.tabBarHeight();
    input().tryMoveEdgeOnExit({500, 2 + top});
    input().tryMoveEdgeOnExit({1915, 700 + top});
    EXPECT_EQ(mouseMessages(),
              (std::vector<std::string>{R"({"buttons":"","type":"","x":"500","y":"0"})",
                                        R"({"buttons":"","type":"","x":"1919","y":"700"})"}));
}

TEST_F(InputModelMouse, ADragOutOfTheWindowMapsOntoTheOtherWindowsDisplay)
{
    // This window: 1000 by 600 at (100, 100); the other: 800 by 600 at (1100, 100), showing the
    // peer's second display.
    input().windowFrame = QRectF(100, 100, 1000, 600);
    RemoteWindowCoords other;
    other.windowRect = QRectF(1100, 100, 800, 600);
    other.relativeOffset = QPointF(1000, 0);
    other.remoteRect = QRectF(1920, 0, 1280, 1024);
    other.canvas.scale = 1;
    // At scale 1 with a canvas as large as the view, one window pixel is one peer pixel, so the
    // expected values can be added up by hand.
    other.canvas.size = QSizeF(800, 600 - state.tabBarHeight());
    input().otherWindowCoords->push_back(other);

    const double top = state.tabBarHeight();
    const struct {
        double x, y;
        std::optional<QPointF> expected;
    } cases[] = {
        {1000, 50 + top, QPointF(1000, 50)},   // on this window's right edge: still this window
        {1001, 50 + top, QPointF(1921, 50)},   // inside the other window
        {1800, 50 + top, QPointF(2720, 50)},   // on the other window's right edge
        {1801, 50 + top, QPointF(1801, 50)},   // beyond the other window: this window's own mapping
        {1500, 700, QPointF(1500, 700 - top)}, // below the other window's bottom edge
    };
    // For x = 1001 the other window starts 1000 to the right, which leaves 1, and its display
    // starts at 1920, giving 1921. At 1801 the remainder of 801 exceeds the width of 800, so this
    // window's mapping applies.
    for (const auto& c : cases) {
        EXPECT_EQ(input().handlePointerDevicePos("mouse", true, "", c.x, c.y, 1), c.expected)
            << c.x << "," << c.y;
    }
    // Only moves follow into other windows.
    EXPECT_EQ(input().handlePointerDevicePos("mouse", false, "down", 1001, 50 + top, 1), QPointF(1001, 50));
    // An unreadable frame leaves the mapping within this window.
    input().windowFrame.reset();
    EXPECT_EQ(input().handlePointerDevicePos("mouse", true, "", 1001, 50 + top, 1), QPointF(1001, 50));
}

TEST_F(InputModelMouse, APressForgetsTheOtherWindowsUntilTheFirstMove)
{
    input().windowFrame = QRectF(0, 0, 10, 10);
    input().otherWindowCoords->push_back(RemoteWindowCoords{});
    // The press drops the gathered frames and asks for a refresh, so a drag cannot be mapped with
    // coordinates from before it began.
    input().onPointDown(mouse(Kind::down, 5, 5, 1));
    EXPECT_TRUE(input().otherWindowCoords->empty());
    EXPECT_FALSE(input().windowFrame);
    EXPECT_TRUE(input().refreshCoordsOnMove);
    input().onPointMove(mouse(Kind::move, 6, 5, 1));
    EXPECT_FALSE(input().refreshCoordsOnMove);
}

} // namespace

// Keys and clicks delivered by Qt to a remote window's page over the simulated peer: the page's
// focus scope and pointer region hand them to the session's input model, and the peer records
// exactly the key and mouse events it builds.
#include "remote_window_fixture.h"
#include "window_pointer.h"

#include "desktop/widgets/raw_key_focus_scope.h"
#include "models/input_model.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using namespace remote_testing;

// Events are sent to the native window and not to the widgets, so Qt's own routing by focus and
// position is part of what is tested. SetUp brings the page to the point where it has a frame and
// the keyboard focus.
class InputThroughRemotePage : public RemoteWindow {
protected:
    void SetUp() override
    {
        RemoteWindow::SetUp();
        WindowInstance* main = startMain();
        remote = openRemote(*main);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so the tests
        // can use these pointers without checking them.
        ASSERT_NE(remote, nullptr);
        page = pageOf(*remote, "peer1");
        ASSERT_NE(page, nullptr);
        firstFrame(*page);
        ffi = page->ffi();
        // The display the peer's information names, as the display model keeps it.
        ffi->ffiModel().rect = QRectF(0, 0, 64, 32);
        QWidget* top = page->window();
        // Activation is asynchronous. The focus is requested only once the window is active,
        // because a widget in an inactive window does not report hasFocus().
        top->activateWindow();
        ASSERT_TRUE(runUntil([&] { return top->isActiveWindow(); }));
        page->focusScope()->setFocus();
        ASSERT_TRUE(runUntil([&] { return page->focusScope()->hasFocus(); }));
        settle();
        // Opening the session and its first frame made calls of their own. Clearing comes last,
        // after settle(), so a test sees only what its own events caused.
        standin_clear_call_log();
    }

    QWindow* window() const { return page->window()->windowHandle(); }

    void key(bool press, int qtKey, int evdev, unsigned keysym, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // XKB key codes are the kernel's evdev codes plus 8, and the adapter subtracts that again;
        // KEY_A, which is 30, is passed as 38.
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, evdev + 8, keysym, 0,
                        text);
        // sendEvent delivers before it returns, so an event on the stack is enough.
        QCoreApplication::sendEvent(window(), &event);
    }

    // The release carries the same text as the press, as Qt would send it, although the peer is
    // expected to get an empty character for it.
    void tap(int qtKey, int evdev, unsigned keysym, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(true, qtKey, evdev, keysym, text, modifiers);
        key(false, qtKey, evdev, keysym, text, modifiers);
    }

    // The key calls of this session, as (character, usbHid, downOrUp).
    std::vector<std::tuple<std::string, int, bool>> keyCalls() const
    {
        std::vector<std::tuple<std::string, int, bool>> calls;
        for (const Json& args : callsOf("session_handle_flutter_key_event")) {
            // The log is shared by all sessions, so calls are matched by session id. They keep the
            // order in which they were made.
            if (args.at("sessionId") == idText(ffi->sessionId()))
                calls.emplace_back(args.at("character").get<std::string>(), args.at("usbHid").get<int>(),
                                   args.at("downOrUp").get<bool>());
        }
        return calls;
    }

    std::vector<std::string> mouseMessages() const
    {
        std::vector<std::string> messages;
        for (const Json& args : callsOf("session_send_mouse")) {
            if (args.at("sessionId") == idText(ffi->sessionId()))
                messages.push_back(args.at("msg").get<std::string>());
        }
        return messages;
    }

    WindowInstance* remote = nullptr;
    RemotePage* page = nullptr;
    std::shared_ptr<FFI> ffi;
};

TEST_F(InputThroughRemotePage, TypingReachesThePeerWithoutTheWindowsKey)
{
    tap(Qt::Key_A, KEY_A, XKB_KEY_a, "a");
    key(true, Qt::Key_Shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L);
    tap(Qt::Key_A, KEY_A, XKB_KEY_A, "A", Qt::ShiftModifier);
    // Qt still reports the modifier as held in the event that releases it.
    key(false, Qt::Key_Shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L, {}, Qt::ShiftModifier);
    // Neither its press nor its release appears in the expected list.
    tap(Qt::Key_Meta, KEY_LEFTMETA, XKB_KEY_Super_L);
    settle();
    using Call = std::tuple<std::string, int, bool>;
    // The codes are USB HID keyboard usages: 4 is the A key and 0xE1 the left Shift. The A key has
    // the same code both times; only the character tells a from A.
    EXPECT_EQ(keyCalls(), (std::vector<Call>{{"a", 4, true},
                                             {"", 4, false},
                                             {"", 0xE1, true},
                                             {"A", 4, true},
                                             {"", 4, false},
                                             {"", 0xE1, false}}));
}

TEST_F(InputThroughRemotePage, LeavingTheViewWithRightAltHeldReleasesIt)
{
    key(true, Qt::Key_AltGr, KEY_RIGHTALT, XKB_KEY_ISO_Level3_Shift);
    // No key release is ever delivered to the page. The up in the expected list comes from losing
    // the focus; without it the peer would be left with right Alt (0xE6) held down.
    page->focusScope()->clearFocus();
    ASSERT_TRUE(runUntil([&] { return !page->focusScope()->hasFocus(); }));
    settle();
    using Call = std::tuple<std::string, int, bool>;
    EXPECT_EQ(keyCalls(), (std::vector<Call>{{"", 0xE6, true}, {"", 0xE6, false}}));
}

TEST_F(InputThroughRemotePage, ClickAndDragOnThePaintedFrameSendTheFramePixelsUnderThePointer)
{
    // Unscaled and centred: a view of 640 x 480 puts the 64 x 32 frame at (288, 224).
    standin_set_answer("session_get_view_style", R"("original")");
    WindowFrame* frame = remote->frame();
    // The height of the bar above is added so that the view itself is 480 high. Centring then
    // gives (640 - 64) / 2 = 288 and (480 - 32) / 2 = 224.
    frame->resize(640, 480 + int(ffi->canvasModel().topToEdge()));
    const CanvasModel& canvas = ffi->canvasModel();
    ImagePaint* paint = page->imagePaint();
    ASSERT_NE(paint, nullptr);
    // The resize and the new view style take effect later, and both must have arrived before
    // points are computed.
    ASSERT_TRUE(runUntil([&] {
        return canvas.size() == QSizeF(640, 480) && paint->layout().mode == ImagePaintLayout::Mode::fit;
    })) << canvas.size().width()
        << "x" << canvas.size().height();
    settle();
    ASSERT_EQ(canvas.scale(), 1);
    ASSERT_EQ(QPointF(canvas.x(), canvas.y()), QPointF(288, 224));

    // The window point over the painted frame's pixel (x, y).
    const auto over = [&](int x, int y) {
        const double s = canvas.scale();
        // Aims at the middle of the pixel, so rounding cannot move to a neighbour. For (52, 20)
        // this gives (340.5, 244.5) in the view; after adding the view's place in the window,
        // floor picks the pixel that holds it.
        const QPointF inView((std::trunc(canvas.x() / s) + x + 0.5) * s,
                             (std::trunc(canvas.y() / s) + y + 0.5) * s);
        const QPointF inWindow = QPointF(paint->frameView()->mapTo(frame, QPoint(0, 0))) + inView;
        return QPoint(int(std::floor(inWindow.x())), int(std::floor(inWindow.y())));
    };
    // The window shows the frame there: its edge rows and column border on black, and the colour
    // under the pointer is the frame's own at the sent point (away from the frame number, top left).
    const QImage shown = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both images are brought to one format so that their pixel values can be compared directly.
    const QImage image = ffi->imageModel().image()->convertToFormat(QImage::Format_RGB32);
    for (const QPoint& peer :
         {QPoint(52, 20), QPoint(60, 6), QPoint(56, 0), QPoint(56, 31), QPoint(63, 10)}) {
        EXPECT_EQ(shown.pixel(over(peer.x(), peer.y())), image.pixel(peer)) << peer.x() << "," << peer.y();
        // The surroundings are black, so a black frame pixel would match even if the frame were
        // drawn elsewhere.
        EXPECT_NE(image.pixel(peer), qRgb(0, 0, 0)) << "a colour to compare";
    }
    // One pixel outwards from the top row, the bottom row and the last column has to be background
    // already, which pins the frame's place to the pixel.
    EXPECT_EQ(shown.pixel(over(56, 0) - QPoint(0, 1)), qRgb(0, 0, 0)) << "above the frame";
    EXPECT_EQ(shown.pixel(over(56, 31) + QPoint(0, 1)), qRgb(0, 0, 0)) << "below the frame";
    EXPECT_EQ(shown.pixel(over(63, 10) + QPoint(1, 0)), qRgb(0, 0, 0)) << "right of the frame";

    QWindow* handle = window();
    // The pointer is moved before the press because a button message carries no position. As a
    // move has gone out since entering, the press adds none of its own, and exactly four messages
    // result.
    window_pointer::move(handle, over(52, 20));
    window_pointer::press(handle, Qt::LeftButton, over(52, 20));
    window_pointer::move(handle, over(60, 6));
    window_pointer::release(handle, Qt::LeftButton, over(60, 6));
    settle();
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{
                                   R"({"buttons":"","type":"","x":"52","y":"20"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                                   R"({"buttons":"left","type":"","x":"60","y":"6"})",
                                   R"({"buttons":"left","type":"up","x":"0","y":"0"})",
                               }));
}

TEST_F(InputThroughRemotePage, WheelAndTrackpadThroughQtReachThePeer)
{
    // A point inside the painted view, given in the frame's coordinates, so that Qt finds the
    // pointer region beneath it.
    const QPoint at = page->imagePaint()->frameView()->mapTo(remote->frame(), QPoint(10, 10));
    const auto wheel = [&](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(at, remote->frame()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QCoreApplication::sendEvent(window(), &event);
    };
    wheel({}, {0, -120}, Qt::NoScrollPhase); // a notch towards the user scrolls down
    wheel({}, {}, Qt::ScrollBegin);
    wheel({0, 2}, {0, 2}, Qt::ScrollUpdate); // too small a last step to fling
    wheel({0, 30}, {0, 30}, Qt::ScrollMomentum);
    wheel({}, {}, Qt::ScrollEnd);
    settle();
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{R"({"type": "wheel", "x": "0", "y": "-1"})",
                                                         R"({"type": "trackpad", "x": "0", "y": "2"})"}));
    std::vector<std::string> pointer;
    for (const Json& args : callsOf("session_send_pointer"))
        pointer.push_back(args.at("msg").get<std::string>());
    // Ending the scroll sends this single message even though nothing was zoomed. The momentum
    // event of 30 adds neither a step nor a scale.
    EXPECT_EQ(pointer, std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":0}})"});
}

TEST_F(InputThroughRemotePage, TheTabBarHintShowsWhileTheSelectedPeerIsInRelativeMouseMode)
{
    const auto hint = [&]() -> QWidget* {
        // Carries out pending deleteLater() calls first, so that the search cannot return a hint
        // that is about to be destroyed. For the same reason the hint is looked up afresh at each
        // use and not kept in a variable.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return remote->frame()->findChild<QWidget*>("relativeMouseModeHint");
    };
    ASSERT_NE(hint(), nullptr);
    EXPECT_FALSE(hint()->isVisible());
    ffi->inputModel().relativeMouseMode().set(true); // the input model writes the window's map
    ASSERT_TRUE(runUntil([&] { return hint() && hint()->isVisible(); }));
    // Setting the variable to a directory saves a picture of the window there; otherwise the test
    // writes no file.
    if (qEnvironmentVariableIsSet("VESKARA_TEST_SHOTS"))
        remote->frame()->grab().save(qEnvironmentVariable("VESKARA_TEST_SHOTS") + "/relative-mouse-hint.png");
    ffi->inputModel().relativeMouseMode().set(false);
    // Hiding is checked at once, while showing was given time to happen.
    EXPECT_FALSE(hint()->isVisible());
}

} // namespace

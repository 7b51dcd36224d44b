// Keys and clicks delivered by Qt to a focus scope over a live session on the simulated peer: what
// the peer records is exactly the messages the input model builds.
#include "focus_scope_window.h"
#include "input_fixture.h"

#include "models/ffi_model.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

namespace {

// Adds a started session and a focused window to the input fixture. The window's sink is the
// session's own input model, so a test covers the way from a Qt event to the call recorded by the
// core.
class InputEndToEnd : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        session->start(QStringLiteral("555666777"));
        ASSERT_TRUE(waitForPeerInfo(*session));
        session->ffiModel().rect = QRectF(0, 0, 1920, 1080);
        window = std::make_unique<FocusScopeWindow>(session->inputModel(), state.tabBarHeight());
        ASSERT_TRUE(window->show());
        settle();
        // Showing the window gives the view the focus, which already reaches the input model.
        // Clearing afterwards leaves a test with only its own calls.
        standin_clear_call_log();
    }

    void TearDown() override
    {
        // The view refers to the session's input model, and the base TearDown drops the session,
        // so the window goes first.
        window.reset();
        InputFixture::TearDown();
    }

    void tap(int qtKey, int evdev, unsigned keysym, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        window->key(true, qtKey, evdev, keysym, text, modifiers);
        window->key(false, qtKey, evdev, keysym, text, modifiers);
    }

    // The window takes positions from its own top-left corner, so a view position moves down by
    // the bar's height.
    QPoint inView(int x, int y) const { return {x, y + state.tabBarHeight()}; }

    std::unique_ptr<FocusScopeWindow> window;
};

TEST_F(InputEndToEnd, TypingReachesThePeerWithoutTheWindowsKey)
{
    tap(Qt::Key_A, KEY_A, XKB_KEY_a, "a");
    window->key(true, Qt::Key_Shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L);
    tap(Qt::Key_A, KEY_A, XKB_KEY_A, "A", Qt::ShiftModifier);
    // The modifiers are those in force just before the event: none for the Shift press, Shift for
    // its release.
    window->key(false, Qt::Key_Shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L, {}, Qt::ShiftModifier);
    tap(Qt::Key_Meta, KEY_LEFTMETA, XKB_KEY_Super_L);
    tap(Qt::Key_Meta, KEY_RIGHTMETA, XKB_KEY_Super_R);
    settle();
    // Both A taps have usage 4 and differ only in the character, and releases carry none although
    // tap() passes the text. The two Meta taps leave no entry.
    EXPECT_EQ(keyCalls(), (std::vector<KeyCall>{{"a", 4, 0, true},
                                                {"", 4, 0, false},
                                                {"", 0xE1, 0, true},
                                                {"A", 4, 0, true},
                                                {"", 4, 0, false},
                                                {"", 0xE1, 0, false}}));
    EXPECT_FALSE(session->inputModel().command);
}

TEST_F(InputEndToEnd, LeavingTheViewWithRightAltHeldReleasesIt)
{
    window->key(true, Qt::Key_AltGr, KEY_RIGHTALT, XKB_KEY_ISO_Level3_Shift);
    // The focus change runs the view's focusOutEvent, whose enterOrLeave(false) sends the release
    // that no key event delivered.
    ASSERT_TRUE(window->focusTabBar());
    settle();
    EXPECT_EQ(keyCalls(), (std::vector<KeyCall>{{"", 0xE6, 0, true}, {"", 0xE6, 0, false}}));
    EXPECT_FALSE(session->inputModel().alt);
    EXPECT_EQ(callsFor("session_enter_or_leave", *session), 0);
}

TEST_F(InputEndToEnd, ClickAndDragInTheView)
{
    window->mouseMove(inView(100, 50));
    window->mousePress(Qt::LeftButton, inView(100, 50));
    window->mouseMove(inView(200, 70));
    window->mouseRelease(Qt::LeftButton, inView(200, 70));
    settle();
    // Positions travel only in the moves, and the button messages carry 0,0. The y values are 50
    // and 70, without the bar's height, so they are relative to the view.
    EXPECT_EQ(mouseMessages(), (std::vector<std::string>{
                                   R"({"buttons":"","type":"","x":"100","y":"50"})",
                                   R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                                   R"({"buttons":"left","type":"","x":"200","y":"70"})",
                                   R"({"buttons":"left","type":"up","x":"0","y":"0"})",
                               }));
}

} // namespace

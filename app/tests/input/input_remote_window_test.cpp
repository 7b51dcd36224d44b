// Keys delivered by Qt to a remote window's page over the simulated peer: the page's focus scope
// hands them to the session's input model, and the peer records exactly the key events it builds.
#include "remote_window_fixture.h"

#include "desktop/widgets/raw_key_focus_scope.h"
#include "models/input_model.h"

#include <QKeyEvent>
#include <QWindow>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using namespace remote_testing;

class InputThroughRemotePage : public RemoteWindow {
protected:
    void SetUp() override
    {
        RemoteWindow::SetUp();
        WindowInstance* main = startMain();
        remote = openRemote(*main);
        ASSERT_NE(remote, nullptr);
        page = pageOf(*remote, "peer1");
        ASSERT_NE(page, nullptr);
        firstFrame(*page);
        ffi = page->ffi();
        // The display the peer's information names, as the display model keeps it.
        ffi->ffiModel().rect = QRectF(0, 0, 64, 32);
        QWidget* top = page->window();
        top->activateWindow();
        ASSERT_TRUE(runUntil([&] { return top->isActiveWindow(); }));
        page->focusScope()->setFocus();
        ASSERT_TRUE(runUntil([&] { return page->focusScope()->hasFocus(); }));
        settle();
        standin_clear_call_log();
    }

    QWindow* window() const { return page->window()->windowHandle(); }

    void key(bool press, int qtKey, int evdev, unsigned keysym, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, evdev + 8, keysym, 0,
                        text);
        QCoreApplication::sendEvent(window(), &event);
    }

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
    key(false, Qt::Key_Shift, KEY_LEFTSHIFT, XKB_KEY_Shift_L, {}, Qt::ShiftModifier);
    tap(Qt::Key_Meta, KEY_LEFTMETA, XKB_KEY_Super_L);
    settle();
    using Call = std::tuple<std::string, int, bool>;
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
    page->focusScope()->clearFocus();
    ASSERT_TRUE(runUntil([&] { return !page->focusScope()->hasFocus(); }));
    settle();
    using Call = std::tuple<std::string, int, bool>;
    EXPECT_EQ(keyCalls(), (std::vector<Call>{{"", 0xE6, true}, {"", 0xE6, false}}));
}

} // namespace

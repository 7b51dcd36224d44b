// A session bundle's input model over the stand-in core, with a window state under the input source
// that forwards keys; what reaches the core is read back from the call log.
#pragma once

#include "async_test_helper.h"
#include "session_fixture.h"

#include "common/state_global.h"
#include "models/input_model.h"
#include "native/hid_usage_table.h"

#include <linux/input-event-codes.h>

#include <string>
#include <vector>

class InputFixture : public SessionFixture {
protected:
    struct KeyCall {
        std::string character;
        int usbHid = 0;
        int lockModes = 0;
        bool downOrUp = false;
        bool operator==(const KeyCall&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const KeyCall& call)
        {
            return out << "{\"" << call.character << "\", " << call.usbHid << ", " << call.lockModes << ", "
                       << call.downOrUp << "}";
        }
    };

    void SetUp() override
    {
        SessionFixture::SetUp();
        startCore();
        state.inputSource = QString::fromLatin1(InputModel::kInputSourceToolkit);
        session = makeInputSession();
        session->ffiModel().rect = QRectF(0, 0, 1920, 1080);
        session->ffiModel().pi->platform = QStringLiteral("Linux");
        standin_clear_call_log();
    }

    void TearDown() override
    {
        // A move's refresh of the other windows' coordinates runs to its end.
        testing_support::drainEvents();
        session.reset();
        SessionFixture::TearDown();
    }

    std::shared_ptr<FFI> makeInputSession(ConnType type = ConnType::defaultConn)
    {
        SessionEnvironment env = environment();
        env.stateGlobal = &state;
        auto made = FFI::create(env);
        if (type == ConnType::viewCamera)
            made->start(QStringLiteral("123456789"), SessionStartOptions{.isViewCamera = true});
        sessions.push_back(made);
        return made;
    }

    InputModel& input() { return session->inputModel(); }

    static KeyEventInfo key(KeyEventKind kind, int evdev, LogicalKey logical = LogicalKey::other,
                            QString character = {}, uint64_t time = 7)
    {
        KeyEventInfo info;
        info.kind = kind;
        info.physicalUsage = HidUsageTable::fromEvdev(evdev);
        info.logicalKey = logical;
        info.character = kind == KeyEventKind::up ? QString() : std::move(character);
        info.timestamp = time;
        return info;
    }

    // Down, then up, of one key.
    void press(int evdev, LogicalKey logical = LogicalKey::other, const QString& character = {})
    {
        input().handleKeyEvent(key(KeyEventKind::down, evdev, logical, character));
        input().handleKeyEvent(key(KeyEventKind::up, evdev, logical));
    }

    std::vector<KeyCall> keyCalls() const
    {
        std::vector<KeyCall> calls;
        for (const Json& args : callsOf("session_handle_flutter_key_event")) {
            if (args.at("sessionId") == sessionText(*session))
                calls.push_back({args.at("character").get<std::string>(), args.at("usbHid").get<int>(),
                                 args.at("lockModes").get<int>(), args.at("downOrUp").get<bool>()});
        }
        return calls;
    }

    // The texts of `op` ("session_send_mouse", "session_send_pointer") for this session, oldest first.
    std::vector<std::string> messagesOf(const char* op) const
    {
        std::vector<std::string> messages;
        for (const Json& args : callsOf(op)) {
            if (args.at("sessionId") == sessionText(*session))
                messages.push_back(args.at("msg").get<std::string>());
        }
        return messages;
    }
    std::vector<std::string> mouseMessages() const { return messagesOf("session_send_mouse"); }

    // A session of its own environment, on the first display of the fixture's peer.
    std::shared_ptr<FFI> makeSessionIn(SessionEnvironment env)
    {
        env.stateGlobal = &state;
        auto made = FFI::create(env);
        sessions.push_back(made);
        made->ffiModel().rect = QRectF(0, 0, 1920, 1080);
        return made;
    }

    // A mouse event at a position in the view: the window position adds the view's distance to the
    // window's top-left corner.
    PointerEventInfo mouse(PointerKind kind, double x, double y, int buttons = 0,
                           PointerDeviceKind device = PointerDeviceKind::mouse) const
    {
        PointerEventInfo info;
        info.kind = kind;
        info.windowPosition = QPointF(x, y + state.tabBarHeight());
        info.localPosition = QPointF(x, y);
        info.device = device;
        info.buttons = buttons;
        return info;
    }

    StateGlobal state;
    std::shared_ptr<FFI> session;
};

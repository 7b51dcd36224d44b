// The main window's answers to the named calls of other windows.
#pragma once

#include "platform/window_call_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class WindowContext;

// Made by the home page (or, without one, by the frame) for the main window and installed once
// for the window's life; keeps no state between calls. UI thread only. A call whose argument has
// the wrong kind fails (std::invalid_argument) and the caller receives the failure.
class MainWindowCallHandler {
public:
    struct Hooks {
        std::function<void()> refreshCurrentUser; // UserModel.refreshCurrentUser, not awaited
        std::function<QCoro::Task<bool>(int dx, int dy)> bumpMouse; // the host's answer; false without it
    };

    MainWindowCallHandler(WindowContext& window, Hooks hooks);

    QCoro::Task<WindowCallValue> handle(QString method, WindowCallValue argument, int fromWindowId);

    // Methods called so often that they are never logged.
    static bool isChattyMethod(const QString& method);
    // The argument as the log line shows it: "password" and "connToken" of "connect" left out.
    static QString loggedArgument(const QString& method, const WindowCallValue& argument);

private:
    QCoro::Task<WindowCallValue> moveTab(QString argument);
    QCoro::Task<WindowCallValue> openMonitorSession(QString argument);

    WindowContext& m_window; // not owned; outlives this handler
    Hooks m_hooks;
};

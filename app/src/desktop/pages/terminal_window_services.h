// What a terminal window's tab page and its terminal pages use of their window.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class WindowContext;
struct DesktopTabServices;

// Made by the window's start-up; everything referenced outlives the window's pages. UI thread only.
struct TerminalWindowServices {
    WindowContext& window;
    DesktopTabServices& tabs;
    // The end-of-connection note before a tab (by key) closes: true when the user cancelled it. None:
    // no note yet, the close goes ahead.
    std::function<QCoro::Task<bool>(QString tabKey)> auditNoteCancelled;
};

// What a remote-desktop window's tab page and its remote pages use of their window.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class CustomCursors;
class FFI;
class InputSink;
class WakelockManager;
class WindowContext;
struct DesktopTabServices;

// Made by the window's start-up; everything referenced outlives the window's pages. UI thread only.
struct RemoteWindowServices {
    WindowContext& window;
    DesktopTabServices& tabs;
    WakelockManager& wakelock;
    // The audit note shown before a tab closes: true when the user cancelled it. None: a note that
    // cannot be shown yet, so the close goes ahead.
    std::function<QCoro::Task<bool>(QString peerId)> auditNoteCancelled;
    // The input side a page hands its keys and pointer to; none: the session's InputModel.
    std::function<InputSink&(FFI&)> inputSinkOf;
};

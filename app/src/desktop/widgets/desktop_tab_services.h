// What a window's tab bar and tab pages use of their window, handed down by the window instance.
#pragma once

#include "common/window_types.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class DeferredRunner;
class FrameCoreCalls;
class MultiWindowFacility;
class MyTheme;
class NativeWindowManager;
class ObjectRegistry;
class OverlayDialogManager;
class StateGlobal;
class TavrixMultiWindowManager;
class WindowFrame;
class WindowGeometry;

// One entry of the drop-down list of hidden tabs.
struct TabMenuEntry {
    QString text;
    std::function<void()> onTap;
    std::function<void()> onClose; // none: no close icon
};

// One per window instance, kept in its object registry; everything referenced belongs to the instance
// and outlives the bars and pages that use it. UI thread only.
struct DesktopTabServices {
    FrameCoreCalls& core;
    StateGlobal& state;
    MyTheme& theme;
    ObjectRegistry& objects;
    OverlayDialogManager& dialogManager; // the global FFI's: its dialogs go into the window's overlay
    DeferredRunner& clock;
    TavrixMultiWindowManager& manager;
    WindowGeometry& geometry;
    NativeWindowManager& window;  // this instance's own window (the sub-window's frame for a sub-window)
    WindowFrame* frame = nullptr; // not owned
    std::optional<int> windowId;  // set in sub-windows
    std::optional<WindowType> windowType;
    bool compatibleUiMode = false;

    // The settings draft's confirmClose; none: nothing unsaved.
    std::function<QCoro::Task<bool>()> confirmClose;

    // The time of the previous tap on the bar's drag area, kept per window.
    qint64 lastTapTimeMs = 0;
    // Milliseconds now; the wall clock unless a test sets another.
    std::function<qint64()> nowMs;

    QString translate(const QString& text) const;
};

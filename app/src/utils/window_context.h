// What a page, screen or start-up step of a window may use of that window: its services, not the
// window instance itself, so that the layers above utils/ reach the instance only through this.
#pragma once

#include "common/window_types.h"
#include "platform/window_call_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConnectionRequests;
class InstanceCore;
class MultiWindowFacility;
class NativeWindowManager;
class QObject;
class StateGlobal;
class TavrixMultiWindowManager;
class WindowGeometry;

// Implemented by the window instance; lives as long as the window. A task that waits on anything
// but a core reply guards itself with lifetimeOwner() (LifetimeGuard).
class WindowContext {
public:
    using MethodHandler =
        std::function<QCoro::Task<WindowCallValue>(QString method, WindowCallValue, int fromId)>;

    virtual ~WindowContext() = default;

    // The facility's id of this window (0 outside sub-windows).
    virtual int windowId() const = 0;
    virtual std::optional<WindowType> currentWindowType() const = 0;
    virtual QString appTitle() const = 0;
    // The object whose destruction ends this window's tasks.
    virtual QObject* lifetimeOwner() = 0;

    virtual InstanceCore& core() = 0;
    virtual StateGlobal& stateGlobal() = 0;
    virtual TavrixMultiWindowManager& tavrixWinManager() = 0;
    virtual WindowGeometry& geometry() = 0;
    virtual ConnectionRequests& connectionRequests() = 0;
    virtual NativeWindowManager& windowManager() = 0;
    virtual MultiWindowFacility& facility() = 0;

    // Installs this window's handler for calls from other windows.
    virtual void setMethodHandler(MethodHandler handler) = 0;
    // The main window's services its home page starts: the active-window listener that ends the
    // program and the link subscription, both once per window however often the page is rebuilt,
    // and `handler` for calls from other windows, which replaces the one before. The handler must
    // not refer to the page: it stays installed for the window's life.
    virtual void startMainWindowServices(MethodHandler handler) = 0;
    // Rebuilds the root page (RefreshWrapper).
    virtual void reloadCurrentWindow() = 0;
};

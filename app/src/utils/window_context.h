// What a page, screen or start-up step of a window may use of that window: its services, not the
// window instance itself, so that the layers above utils/ reach the instance only through this.
#pragma once

#include "common/window_types.h"
#include "platform/window_call_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BackInterceptors;
class ConnectionRequests;
class DialogServices;
class HardDriveIcon;
class InstanceCore;
class MultiWindowFacility;
class NativeWindowManager;
class ObjectRegistry;
class Overlay;
class OverlayDialogManager;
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
    // The window's objects by type and tag (its tab controller, theme, tab services, …).
    virtual ObjectRegistry& objects() = 0;

    // The global FFI's dialog manager (widgets/); its dialogs go into the window's own
    // overlay. The services are what the dialogs, menus and shared views use of the window.
    virtual OverlayDialogManager& dialogManager() = 0;
    virtual DialogServices& dialogServices() = 0;
    // The overlay of the window's root page (toasts, the dialogs' fallback); null before the
    // first page or in a window without a frame.
    virtual Overlay* rootOverlay() const = 0;
    virtual BackInterceptors& backInterceptors() = 0;
    // iconHardDrive, decoded once per window.
    virtual HardDriveIcon& hardDriveIcon() = 0;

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

// What a session bundle is handed of its window instance. Nothing here is owned by the bundle; the
// window instance outlives every bundle it makes.
#pragma once

#include "common/window_types.h"

#include <chrono>
#include <functional>
#include <optional>

class ConnectionRequests;
class DeferredRunner;
class HttpService;
class MultiWindowFacility;
class ObjectRegistry;
class PlatformFFI;
class QObject;
class SessionUiServices;
class SessionWindow;
class StateGlobal;
class TavrixMultiWindowManager;
class TextureMethodChannel;
class WindowGeometry;

struct SessionEnvironment {
    PlatformFFI* platformFfi = nullptr;      // the window's core; required for every core call
    ObjectRegistry* registry = nullptr;      // the window's object registry; per-peer states live there
    MultiWindowFacility* facility = nullptr; // calls to other windows (a moved tab's cached data)
    int windowId = 0;                        // this window's id towards the facility
    std::optional<DesktopType> desktopType = DesktopType::remote; // unset in the install page
    StateGlobal* stateGlobal = nullptr;
    SessionUiServices* ui = nullptr;  // null: a bundle without dialogs or tabs (the dialog calls do nothing)
    QObject* lifetimeOwner = nullptr; // the instance's context: guards waits on anything but the core

    // Displays, canvas and edge scrolling. Each may be null (a bundle outside a window): then the
    // timers do not run, the window counts as 0 x 0 at ratio 1 and no other window is asked.
    DeferredRunner* clock = nullptr;                   // the window's timers
    TavrixMultiWindowManager* windowManager = nullptr; // calls to the main window ("bump_mouse")
    WindowGeometry* geometry = nullptr;                // local screens and full screen
    SessionWindow* window = nullptr;                   // the view's window: its size and pixel ratio
    // The window's texture renderers ("texture_rgba_renderer" and the GPU one); null: no textures made.
    // A texture's closing waits on `clock`, or on a Qt timer without one.
    TextureMethodChannel* rgbaRenderer = nullptr;
    TextureMethodChannel* gpuRenderer = nullptr;
    // Web requests (the audit record) and links from the core; null: no audit query, no link handling.
    HttpService* http = nullptr;
    ConnectionRequests* connectionRequests = nullptr;
    // Monotonic time for the cursor's grace and hold periods; null: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> steadyNow;
};

// What a session bundle is handed of its window instance. Nothing here is owned by the bundle; the
// window instance outlives every bundle it makes.
#pragma once

#include "common/window_types.h"

#include <chrono>
#include <functional>
#include <optional>

class DeferredRunner;
class MultiWindowFacility;
class ObjectRegistry;
class PlatformFFI;
class QObject;
class SessionUiServices;
class StateGlobal;
class TextureMethodChannel;

struct SessionEnvironment {
    PlatformFFI* platformFfi = nullptr;      // the window's core; required for every core call
    ObjectRegistry* registry = nullptr;      // the window's object registry; per-peer states live there
    MultiWindowFacility* facility = nullptr; // calls to other windows (a moved tab's cached data)
    int windowId = 0;                        // this window's id towards the facility
    std::optional<DesktopType> desktopType = DesktopType::remote; // unset in the install page
    StateGlobal* stateGlobal = nullptr;
    SessionUiServices* ui = nullptr;  // null: a bundle without dialogs or tabs (the dialog calls do nothing)
    QObject* lifetimeOwner = nullptr; // the instance's context: guards waits on anything but the core
    // The window's texture renderers ("texture_rgba_renderer" and the GPU one); null: no textures made.
    TextureMethodChannel* rgbaRenderer = nullptr;
    TextureMethodChannel* gpuRenderer = nullptr;
    DeferredRunner* clock = nullptr; // the window's delays (closing textures); null: Qt timers
    // Monotonic time for the cursor's grace and hold periods; null: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> steadyNow;
};

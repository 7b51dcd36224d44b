// The window services a session reaches beyond its core: the window manager (calls to the main
// window) and the geometry (local screens), over a hand-written frame core.
#pragma once

#include "fake_core.h"

#include "common/state_global.h"
#include "models/session_environment.h"
#include "platform/multi_window_facility.h"
#include "utils/deferred_runner.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_geometry.h"

#include <memory>

// Lives as long as the sessions made with it; acts as a remote window of its own (a hidden frame of
// the facility that nobody starts).
struct SessionWindowServices {
    SessionWindowServices(MultiWindowFacility& facility, DeferredRunner& clock, QObject* owner)
        : windowId(facility.createWindow(QStringLiteral("{}"))), state(std::make_shared<FakeCoreState>()),
          core(state), global(&core), geometry(WindowGeometry::Collaborators{
                                          facility, global, core, clock, nullptr, windowId, {}, owner}),
          manager(TavrixMultiWindowManager::Collaborators{
              facility, core, geometry, global, nullptr, windowId, WindowType::RemoteDesktop, {}, {}, owner})
    {
        global.windowId = windowId;
    }

    void attach(SessionEnvironment& environment)
    {
        environment.geometry = &geometry;
        environment.windowManager = &manager;
        environment.stateGlobal = &global;
    }

    int windowId;
    std::shared_ptr<FakeCoreState> state;
    FakeCore core;
    StateGlobal global;
    WindowGeometry geometry;
    TavrixMultiWindowManager manager;
};

// What the home page's left pane reads and asks of the page that holds it.
#pragma once

#include "common/observable.h"

#include <QString>

#include <qcoro/qcorotask.h>

class PluginUiManager;
struct HomePageServices;

// The page outlives the pane (the pane is its child); UI thread only.
class HomePaneHost {
public:
    virtual HomePageServices& services() = 0;
    virtual const QString& startupErrorText() const = 0;
    virtual Observable<bool>& serviceStopped() = 0;
    virtual bool trayStarting() const = 0;
    // The tray button's hand-over.
    virtual QCoro::Task<> minimizeToTray() = 0;
    // Fits an incoming-only main window to the pane 300 ms later.
    virtual void scheduleWindowSize() = 0;
    virtual PluginUiManager& pluginUiManager() = 0;

protected:
    ~HomePaneHost() = default;
};

// The page of the main window's Home tab: the left pane and, beside it, the right pane.
#pragma once

#include "common/observable.h"
#include "desktop/pages/home_page_services.h"
#include "desktop/pages/home_pane_host.h"
#include "desktop/pages/plugin_ui_manager.h"
#include "utils/deferred_runner.h"
#include "widgets/remote_block.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class HomeLeftPane;
class OnlineStatusWidget;
class TrayHandOver;

// Made by the main window's tab page for the Home tab and kept while other tabs are shown; a
// rebuilt page starts again. Its constructor is initState: the one-second refresh (at once first,
// without waiting for the tick before), "stop-service" in the object registry, the main window's
// services and call handler. UI thread only.
class DesktopHomePage : public QWidget, public HomePaneHost {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 1000;
    static constexpr int kResizeDelayMs = 300;

    explicit DesktopHomePage(HomePageServices services, QWidget* parent = nullptr);
    ~DesktopHomePage() override;

    // One refresh tick; throws what its core calls throw (the fields keep their values).
    QCoro::Task<> refreshTick();
    // The tray button's hand-over.
    QCoro::Task<> minimizeToTray() override;
    // Fits an incoming-only main window to the left pane.
    void updateWindowSize();
    // Runs updateWindowSize 300 ms later while the Home tab is shown.
    void scheduleWindowSize() override;
    // Rebuilds the left pane.
    void rebuild();
    // shouldBeBlocked with canBeBlocked as the test, not awaited.
    void recheckRemoteBlock();
    RemoteBlock::Check blockTest();

    const QString& startupErrorText() const override { return m_startupErrorText; }
    Observable<bool>& serviceStopped() override { return m_serviceStopped; }
    Observable<bool>& remoteBlocked() { return m_remoteBlocked; }
    bool trayStarting() const override { return m_trayStarting; }
    bool trayReady() const { return m_trayReady; }
    HomeLeftPane* leftPane() const { return m_leftPane; }
    OnlineStatusWidget* statusLine() const { return m_statusLine; }
    HomePageServices& services() override { return m_services; }
    // The window's (HomePageServices::plugins), else the page's own.
    PluginUiManager& pluginUiManager() override
    {
        return m_services.plugins ? *m_services.plugins : m_plugins;
    }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh(std::chrono::milliseconds delay);
    bool isInHomePage() const;

    HomePageServices m_services;
    // The window's lifetime owner: the frame holding this page may outlive the window's services.
    QPointer<QObject> m_windowOwner;
    QString m_startupErrorText;
    Observable<bool> m_serviceStopped{false};
    Observable<bool> m_remoteBlocked{false};
    DeferredRunner::Handle m_refreshTimer = 0;
    DeferredRunner::Handle m_resizeTimer = 0;
    bool m_trayStarting = false;
    bool m_trayReady = false;
    bool m_incomingOnly = false;
    bool m_shownOnce = false;
    PluginUiManager m_plugins;
    HomeLeftPane* m_leftPane = nullptr;         // child
    OnlineStatusWidget* m_statusLine = nullptr; // child, in the right pane or the left pane's foot
    TrayHandOver* m_tray = nullptr;             // child
};

// The remote-desktop window's tabs: its tab controller, the answers to the calls of other windows,
// the tab labels and menus, the close paths and the hiding after the last tab.
#pragma once

#include "desktop/pages/remote_window_services.h"
#include "platform/window_call_value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DeferredRunner;
class DesktopTabController;
class RemotePage;
class RemotePageState;
struct CloseSessionOnDispose;
class QWidget;

// One per remote window, kept in its object registry for the window's life (a rebuilt view finds
// it again). UI thread only.
class ConnectionTabPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kLoopCloseWindowPasses = 20;
    static constexpr int kLoopCloseWindowIntervalMs = 100;
    static constexpr int kWindowOnTopDelayMs = 100;

    // One entry of a tab's right-click menu.
    struct MenuItem {
        QString text; // empty for the divider
        std::function<void()> action;
    };

    // Runs the creation steps with the window's start parameters ("windowId" among them).
    ConnectionTabPageState(RemoteWindowServices& services, const nlohmann::ordered_json& params);
    // Ends with the window, while its core is still there: the sessions of pages not yet disposed
    // (or whose disposal has not reached the core) are closed.
    ~ConnectionTabPageState() override;

    // The window's state, made on first use with `params`.
    static ConnectionTabPageState& of(RemoteWindowServices& services, const nlohmann::ordered_json& params);

    int windowId() const { return m_windowId; }
    std::shared_ptr<DesktopTabController> controller() const { return m_controller; }
    RemoteWindowServices& services() const { return m_services; }
    // The window-restore step of the first showing.
    void onFirstShown();

    // Calls from other windows. Throws for a malformed "new_remote_desktop" or "get_cached_session_data".
    QCoro::Task<WindowCallValue> handleCall(QString method, WindowCallValue argument, int fromWindowId);
    // The log line of a call, with a "password" value masked.
    static QString callLogLine(const QString& method, const WindowCallValue& argument, int fromWindowId);

    // The window's close button: whether it may close.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();
    // A tab's close button: the audit note, then the close unless it was cancelled.
    QCoro::Task<> closeTabAfterNote(QString peerId);

    // The tab label view of the tab bar (takes over the icon and label views).
    QWidget* tabLabel(const QString& key, QWidget* icon, QWidget* label);
    // The menu of a tab, empty while its connection type is unknown or its peer information unset.
    QList<MenuItem> tabMenuItems(const QString& key);
    QWidget* tabMenu(const QString& key);

    RemotePage* pageOf(const QString& key) const;

    // At most `passes` passes, `interval` apart: ends when `hasTab` or `isHidden`, else `close`.
    static QCoro::Task<> loopCloseWindow(DeferredRunner& clock, std::function<bool()> hasTab,
                                         std::function<bool()> isHidden, std::function<void()> close,
                                         QObject* lifetimeOwner, int passes = kLoopCloseWindowPasses);

private:
    void addTab(const nlohmann::ordered_json& params, const QString& peerId);
    void onSelected(const QString& peerId);
    void onRemoveId(const QString& peerId);
    void updateRemoteCount();
    QCoro::Task<> newConnectWindowWork(QString peerId, int tabsBefore, std::optional<int> display,
                                       std::optional<QRectF> screenRect);
    std::optional<QString> remoteWindowCoords();
    QCoro::Task<bool> auditNoteCancelled(QString peerId);

    RemoteWindowServices& m_services;
    std::shared_ptr<DesktopTabController> m_controller;
    int m_windowId = 0;
    std::optional<QString> m_startPeerId;
    bool m_fullscreenStart = false;
    std::optional<int> m_startDisplay;
    bool m_shown = false;
    std::shared_ptr<CloseSessionOnDispose> m_marks;
    std::vector<std::weak_ptr<RemotePageState>> m_pages; // every page made here
};

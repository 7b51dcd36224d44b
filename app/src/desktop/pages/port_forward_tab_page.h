// The port-forward window's tabs: one per peer, whatever its mode; the calls of other windows; the
// title of the selected tab; the window closing after its last tab.
#pragma once

#include "platform/window_call_value.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class DesktopTab;
class DesktopTabController;
class PortForwardPage;
class WindowContext;
struct DesktopTabServices;

// One per port-forward window, kept in its object registry for the window's life (a rebuilt view
// finds it again). UI thread only.
class PortForwardTabPageState : public QObject {
    Q_OBJECT
public:
    // Adds the first tab from the window's start parameters; throws std::invalid_argument without a
    // boolean "isRDP".
    PortForwardTabPageState(WindowContext& window, DesktopTabServices& tabs,
                            const nlohmann::ordered_json& params, bool dark);

    // The window's state, made on first use with `params`.
    static PortForwardTabPageState& of(WindowContext& window, DesktopTabServices& tabs,
                                       const nlohmann::ordered_json& params, bool dark);

    std::shared_ptr<DesktopTabController> controller() const { return m_controller; }
    DesktopTabServices& tabs() const { return m_tabs; }
    int windowId() const { return m_windowId; }
    PortForwardPage* pageOf(const QString& key) const;

    // Calls from other windows; throws for a malformed "new_port_forward".
    QCoro::Task<WindowCallValue> handleCall(QString method, WindowCallValue argument, int fromWindowId);
    // The log line of a call, its secrets masked.
    static QString callLogLine(const QString& method, const WindowCallValue& argument, int fromWindowId);
    // The window's close button: every tab goes, unasked.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();

private:
    void addTab(const nlohmann::ordered_json& params, bool isRDP);
    void onSelected(const QString& peerId);
    void onRemoveId();

    WindowContext& m_window;
    DesktopTabServices& m_tabs;
    std::shared_ptr<DesktopTabController> m_controller;
    int m_windowId = 0;
    bool m_dark = false;
};

// Made for every build of the window's view.
class PortForwardTabPage : public QWidget {
    Q_OBJECT
public:
    PortForwardTabPage(WindowContext& window, DesktopTabServices& tabs, const nlohmann::ordered_json& params,
                       bool dark, QWidget* parent = nullptr);

    PortForwardTabPageState& state() const { return m_state; }
    DesktopTab* tabBar() const { return m_tab; }

private:
    PortForwardTabPageState& m_state;
    DesktopTab* m_tab = nullptr;
};

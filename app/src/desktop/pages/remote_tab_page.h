// The remote-desktop window's tab page: its tab bar over the remote pages of its tabs.
#pragma once

#include "desktop/pages/remote_window_services.h"

#include <QWidget>

#include <nlohmann/json.hpp>

class ConnectionTabPageState;
class DesktopTab;

// Made for every build of the window's view; its state is the window's (ConnectionTabPageState).
class ConnectionTabPage : public QWidget {
    Q_OBJECT
public:
    ConnectionTabPage(RemoteWindowServices& services, const nlohmann::ordered_json& params,
                      QWidget* parent = nullptr);

    ConnectionTabPageState& state() const { return m_state; }
    DesktopTab* tabBar() const { return m_tab; }

private:
    ConnectionTabPageState& m_state;
    DesktopTab* m_tab = nullptr;
};

// The remote-desktop window's root: the window's input source, then its tab page.
#pragma once

#include "desktop/pages/remote_window_services.h"

#include <QWidget>

#include <nlohmann/json.hpp>

class ConnectionTabPage;

class DesktopRemoteScreen : public QWidget {
    Q_OBJECT
public:
    DesktopRemoteScreen(RemoteWindowServices& services, const nlohmann::ordered_json& params,
                        QWidget* parent = nullptr);

    ConnectionTabPage* tabPage() const { return m_page; }

private:
    ConnectionTabPage* m_page = nullptr;
};

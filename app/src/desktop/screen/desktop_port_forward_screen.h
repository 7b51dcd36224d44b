// The port-forward window's root: its tab page.
#pragma once

#include <QWidget>

#include <nlohmann/json.hpp>

class PortForwardTabPage;
class WindowContext;
struct DesktopTabServices;

// The tab page is a child widget that Qt deletes together with this screen, so a pointer from
// tabPage() must not be kept beyond it.
class DesktopPortForwardScreen : public QWidget {
    Q_OBJECT
public:
    DesktopPortForwardScreen(WindowContext& window, DesktopTabServices& tabs,
                             const nlohmann::ordered_json& params, bool dark, QWidget* parent = nullptr);

    PortForwardTabPage* tabPage() const { return m_page; }

private:
    PortForwardTabPage* m_page = nullptr;
};

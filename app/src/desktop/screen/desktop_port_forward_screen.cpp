/*
 * Wraps one port-forward tab page in a plain widget, handing the window, tab services, start
 * values and dark flag straight through.
 */
#include "desktop/screen/desktop_port_forward_screen.h"

#include "desktop/pages/port_forward_tab_page.h"

#include <QVBoxLayout>

DesktopPortForwardScreen::DesktopPortForwardScreen(WindowContext& window, DesktopTabServices& tabs,
                                                   const nlohmann::ordered_json& params, bool dark,
                                                   QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopPortForwardScreen"));
    auto* column = new QVBoxLayout(this);
    // Without this the layout's default margins would frame the page.
    column->setContentsMargins(0, 0, 0, 0);
    m_page = new PortForwardTabPage(window, tabs, params, dark, this);
    column->addWidget(m_page);
}

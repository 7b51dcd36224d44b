// The terminal window's root: its tab bar over the terminal pages of its tabs.
#pragma once

#include "desktop/pages/terminal_window_services.h"

#include <QWidget>

#include <nlohmann/json.hpp>

class DesktopTab;
class TerminalTabPage;

// Made for every build of the window's view; the tab page (its rules and tabs) is the window's.
class DesktopTerminalScreen : public QWidget {
    Q_OBJECT
public:
    DesktopTerminalScreen(TerminalWindowServices& services, const nlohmann::ordered_json& params,
                          QWidget* parent = nullptr);

    TerminalTabPage& tabPage() const { return m_page; }
    DesktopTab* tabBar() const { return m_tab; }

private:
    TerminalTabPage& m_page;
    DesktopTab* m_tab = nullptr;
};

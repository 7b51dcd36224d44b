// The right end of the tab bar: the drop-down of hidden tabs, the window's tail and the window buttons.
#pragma once

#include "desktop/widgets/desktop_tab_options.h"

#include <QPointer>
#include <QWidget>

class ActionIcon;
class DesktopTabController;
struct DesktopTabServices;
class QHBoxLayout;
class TabStrip;

// Owned by its tab bar; UI thread only.
class WindowActionPanel : public QWidget {
    Q_OBJECT
public:
    WindowActionPanel(DesktopTabServices& services, DesktopTabController& controller, TabStrip& strip,
                      const DesktopTabOptions& options, QWidget* parent = nullptr);

    ActionIcon* dropDown() const { return m_dropDown; }
    ActionIcon* minimizeButton() const { return m_minimize; }
    ActionIcon* maximizeButton() const { return m_maximize; }
    ActionIcon* closeButton() const { return m_close; }
    // Rebuilds the buttons that follow the state (drop-down, maximise or restore).
    void refresh();
    // The drop-down's entries for the hidden tabs, in strip order.
    std::vector<struct TabMenuEntry> hiddenTabEntries() const;
    // The close button's action: the window's question, then closing unless it said false.
    QCoro::Task<> onCloseButton();

private:
    bool dropDownShown() const;
    void openDropDown();

    DesktopTabServices& m_services;     // not owned
    DesktopTabController& m_controller; // not owned
    QPointer<TabStrip> m_strip;
    const DesktopTabOptions& m_options;
    QHBoxLayout* m_row = nullptr;
    ActionIcon* m_dropDown = nullptr;
    ActionIcon* m_minimize = nullptr;
    ActionIcon* m_maximize = nullptr;
    ActionIcon* m_close = nullptr;
    QPoint m_dropDownPosition;
};

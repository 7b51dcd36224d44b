// The frame of every window: the tab bar (icon, tabs, window buttons) over the page of the selected tab.
#pragma once

#include "common/observable.h"
#include "desktop/widgets/desktop_tab_options.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class DesktopTabController;
struct DesktopTabServices;
class QLabel;
class QStackedWidget;
class TabStrip;
class TabWindowEvents;
class WindowActionPanel;

// The window's page owns the bar; the bar shares the controller with the window's object registry and
// registers itself there (weakly) while it exists, so the window's close handling finds it. Tab pages
// are shown inside the bar's page area and handed back when the bar goes. UI thread only.
class DesktopTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 28;
    static constexpr int kMainBarHeight = 27;
    static constexpr int kIconSize = 16;

    DesktopTab(DesktopTabServices& services, std::shared_ptr<DesktopTabController> controller,
               DesktopTabOptions options = {}, QWidget* parent = nullptr);
    ~DesktopTab() override;

    DesktopTabController& controller() const { return *m_controller; }
    const DesktopTabOptions& options() const { return m_options; }
    TabStrip* strip() const { return m_strip; }
    WindowActionPanel* actionPanel() const { return m_panel; }
    QWidget* barArea() const { return m_barArea; }
    QWidget* dragArea() const { return m_dragArea; }
    QStackedWidget* pageArea() const { return m_pages; }

    // A tap on the drag area at the clock's time: two within the double-click time toggle maximising.
    void onDragAreaTap();
    // The window's close handling (close button, taskbar, system) with this bar's controller.
    QCoro::Task<> onWindowCloseRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateBar();
    void syncPages();
    void showPage(int index);
    QString labelText(const QString& label) const;

    DesktopTabServices& m_services; // not owned
    std::shared_ptr<DesktopTabController> m_controller;
    DesktopTabOptions m_options;
    QWidget* m_barArea = nullptr;
    QWidget* m_dragArea = nullptr;
    QLabel* m_icon = nullptr;
    QWidget* m_divider = nullptr;
    TabStrip* m_strip = nullptr;
    WindowActionPanel* m_panel = nullptr;
    QStackedWidget* m_pages = nullptr;
    TabWindowEvents* m_windowEvents = nullptr;
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_dragging = false;
    int m_pageToken = 0;
    Subscription m_showTabBarSubscription;
    Subscription m_maximizedSubscription;
};

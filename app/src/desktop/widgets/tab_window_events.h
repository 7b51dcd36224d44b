// The tab bar's side of its window: focus, minimise, maximise, moves and resizes, and the close sequences.
#pragma once

#include "desktop/widgets/desktop_tab_options.h"
#include "models/desktop_tab_type.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class DesktopTabController;
struct DesktopTabServices;

// Made by a tab bar for its window's frame and ended with the bar; UI thread only. Keeps the window
// state (focus, minimised, maximised) and the saved frame up to date.
class TabWindowEvents : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaximizedCheckDelayMs = 500;

    TabWindowEvents(DesktopTabServices& services, DesktopTabType type, QObject* parent = nullptr);

    // Saves this window's frame: the main window's for the main and install types, the sub-window's
    // kind under its id, nothing for the connection manager. Failures are logged.
    static QCoro::Task<> saveFrame(DesktopTabServices& services, DesktopTabType type, bool flush);
    // Closing the window from its close button, the taskbar or the system. `controller` may be null
    // (a window without tab bar). Failures of the steps propagate.
    static QCoro::Task<> closeWindow(DesktopTabServices& services, DesktopTabController* controller,
                                     DesktopTabType type,
                                     std::function<QCoro::Task<std::optional<bool>>()> onWindowCloseButton);

signals:
    // Maximised or restored: the bar rebuilds.
    void rebuildRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkMaximized();

    DesktopTabServices& m_services; // not owned
    DesktopTabType m_type;
};

/*
 * Switches a session to one display, or to all for -1: the core is asked by a detached call, and
 * the session's own state moves on at once without waiting for the answer.
 */
#include "utils/monitor_switch.h"

#include "utils/detached_task.h"

void openMonitorInTheSameTab(int display, MonitorSession& session, const SwitchDisplayCall& switchDisplay,
                             bool recordSelection, bool updateCursorPos)
{
    if (recordSelection) {
        session.setSelectedDisplay(display);
        session.cancelPendingMonitorRestore();
    }
    QList<qint32> displays;
    // With three displays, -1 becomes the list 0, 1, 2.
    if (display == -1) {
        for (int i = 0; i < session.displayCount(); ++i)
            displays.append(i);
    } else {
        displays.append(display);
    }
    // This must come before switchToNewDisplay(), while currentDisplay() still tells the old view.
    if (session.currentDisplay() == -1 && display != -1)
        session.clearCurrentImage();
    runDetached(switchDisplay(session.sessionId(), displays), QStringLiteral("sessionSwitchDisplay failed:"));
    session.switchToNewDisplay(display, updateCursorPos);
}

// Switching the current tab's session to one display or to all of them.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

// What the switch needs of a session's models (FfiModel, PeerInfo, ImageModel).
class MonitorSession {
public:
    virtual ~MonitorSession() = default;
    virtual QUuid sessionId() const = 0;
    virtual QString peerId() const = 0;
    // PeerInfo.currentDisplay: -1 while all displays are shown together.
    virtual int currentDisplay() const = 0;
    virtual int displayCount() const = 0;
    virtual void setSelectedDisplay(int display) = 0;
    virtual void cancelPendingMonitorRestore() = 0;
    // Drops the current image without disposing it, so the old combined picture is not painted.
    virtual void clearCurrentImage() = 0;
    virtual void switchToNewDisplay(int display, bool updateCursorPos) = 0;
};

// The core's sessionSwitchDisplay; throws what the core call throws.
using SwitchDisplayCall = std::function<QCoro::Task<>(QUuid sessionId, QList<qint32> displays)>;

// openMonitorInTheSameTab. The core is asked without waiting; its failure is logged.
void openMonitorInTheSameTab(int display, MonitorSession& session, const SwitchDisplayCall& switchDisplay,
                             bool recordSelection = true, bool updateCursorPos = true);

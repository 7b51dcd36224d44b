// The relative mouse mode of one session, in its least form: it holds the shared flag and the
// input model's callbacks, takes no event, and can only be turned off.
#pragma once

#include "common/observable.h"
#include "models/json_fields.h"
#include "native/key_event_info.h"
#include "native/pointer_event_info.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct RelativeMouseCallbacks {
    std::function<bool()> keyboardPerm;
    std::function<bool()> isViewCamera;
    std::function<QString()> peerVersion;
    std::function<std::optional<QString>()> peerPlatform;
    std::function<Json&(Json&)> modify;
    std::function<bool()> getPointerInsideImage;
    std::function<void(bool)> setPointerInsideImage;
};

// Owned by its InputModel, which outlives it; UI thread only.
class RelativeMouseModel {
public:
    RelativeMouseModel(QUuid sessionId, Observable<bool>& relativeMouseMode,
                       RelativeMouseCallbacks callbacks);

    std::function<void()> onDisabled;

    // Turning the mode off calls `onDisabled`; turning it on waits for the mode's own work.
    void setRelativeMouseMode(bool enabled);
    // True when the key was the mode's exit shortcut and is consumed.
    bool handleKeyEvent(const KeyEventInfo& event, bool alt, bool command, bool ctrl);
    void onEnterOrLeaveImage(bool enter);
    void updatePointerRegionTopLeftGlobal(const PointerEventInfo& event);
    void sendRelativeMouseButton(const Json& message);
    // True when the move was taken as a relative step.
    bool handleRelativeMouseMove(QPointF localPosition);
    QCoro::Task<> updatePointerLockCenter();
    void updateImageWidgetSize(QSizeF size);
    void onWindowBlur();
    void onWindowFocus();
    // A peer that is not "Linux", of version 1.4.5 or newer.
    bool isSupported() const;
    void dispose();

    bool disposed() const { return m_disposed; }

private:
    QUuid m_sessionId;
    Observable<bool>& m_relativeMouseMode;
    RelativeMouseCallbacks m_callbacks;
    std::optional<QSizeF> m_imageWidgetSize;
    bool m_disposed = false;
};

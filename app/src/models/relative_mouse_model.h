// The relative mouse mode of one session: pointer movements go to the peer as relative steps, at most
// one message every 16 ms, the local pointer confined to the image and put back at its centre near an
// edge; Control with Alt leaves the mode.
#pragma once

#include "common/observable.h"
#include "models/json_fields.h"
#include "native/key_event_info.h"
#include "native/pointer_event_info.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DeferredRunner;
class QObject;
class TavrixImpl;

struct RelativeMouseDelta {
    int dx = 0;
    int dy = 0;
    bool operator==(const RelativeMouseDelta&) const = default;
};

// The sub-pixel remainder of the pointer's movement.
struct RelativeMouseAccumulator {
    static constexpr int kMaxStep = 10000;
    double accumulatedX = 0;
    double accumulatedY = 0;
    // The whole step now owed (each part clamped to ±10000, the excess kept), or none.
    std::optional<RelativeMouseDelta> add(double dx, double dy);
    void reset() { accumulatedX = accumulatedY = 0; }
};

// The window the image is shown in: its frame on the screen and its view, both in physical pixels.
struct RelativeMouseWindow {
    QRectF frame;
    double devicePixelRatio = 1;
    QSizeF physicalSize;
};

struct RelativeMouseCallbacks {
    std::function<bool()> keyboardPerm;
    std::function<bool()> isViewCamera;
    std::function<QString()> peerVersion;
    std::function<std::optional<QString>()> peerPlatform;
    std::function<Json&(Json&)> modify;
    std::function<bool()> getPointerInsideImage;
    std::function<void(bool)> setPointerInsideImage;
    // The session's core (null once gone), the window's clock and the owner that guards its waits.
    std::function<TavrixImpl*()> core;
    std::function<DeferredRunner*()> clock;
    std::function<QObject*()> lifetimeOwner;
    // The window's frame and view; none without a window id, frame or view.
    std::function<std::optional<RelativeMouseWindow>()> window;
    // A toast of the translated key; `centred` in the middle of the window.
    std::function<void(const QString& key, bool centred)> toast;
};

// Owned by its InputModel, which outlives it; UI thread only.
class RelativeMouseModel {
public:
    static constexpr std::chrono::milliseconds kSendInterval{16};
    static constexpr std::chrono::milliseconds kRecenterRetry{100};
    static constexpr int kRecenterAttempts = 3;

    RelativeMouseModel(QUuid sessionId, Observable<bool>& relativeMouseMode,
                       RelativeMouseCallbacks callbacks);
    ~RelativeMouseModel();

    std::function<void()> onDisabled;

    // On: accepted (true) or refused; the flag turns true once the pointer lock is set up. Off: always true.
    bool setRelativeMouseMode(bool enabled);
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
    static double calculateEdgeThreshold(QSizeF size);
    std::optional<QPointF> pointerLockCenterScreen() const { return m_pointerLockCenterScreen; }
    bool cursorClipActive() const { return m_cursorClipActive; }
    int pendingDeltaX() const { return m_pendingDeltaX; }
    int pendingDeltaY() const { return m_pendingDeltaY; }

private:
    QCoro::Task<> enableChain(int sequence);
    void completeEnable();
    void disableWithCleanup();
    void performCleanupCore();
    void resetState();
    void sendDisableMarker();
    void ensurePointerLockEngaged();
    void sendRelativeMouseMove(QPointF delta);
    void flushPendingDelta();
    void recenterIfNearEdge();
    QCoro::Task<> recenterMouse();
    void applyCursorClipForFrame(const RelativeMouseWindow& window);
    void releaseCursorClip();
    QCoro::Task<> engage();
    // Awaits the core's answer: false without the permission (unless bypassed), in a camera view or
    // on a failed send, which leaves the mode when `disableOnError`.
    QCoro::Task<bool> sendMessage(Json message, bool disableOnError = true, bool bypassKeyboardPerm = false);
    void cancelSendTimer();

    QUuid m_sessionId;
    Observable<bool>& m_relativeMouseMode;
    RelativeMouseCallbacks m_callbacks;
    RelativeMouseAccumulator m_accumulator;
    std::optional<QPointF> m_pointerLockCenterLocal;
    std::optional<QPointF> m_pointerLockCenterScreen;
    std::optional<QPointF> m_pointerRegionTopLeftGlobal;
    std::optional<QPointF> m_lastPointerPosition;
    bool m_cursorClipActive = false;
    bool m_recentering = false;
    int m_enableSequence = 0;
    int m_pendingDeltaX = 0;
    int m_pendingDeltaY = 0;
    std::optional<int> m_sendTimer; // a handle on the window's clock
    std::optional<QSizeF> m_imageWidgetSize;
    bool m_skipNextDelta = false;
    bool m_disposed = false;
    // Held weakly by the timers and tasks: they end quietly once this model is gone.
    std::shared_ptr<RelativeMouseModel*> m_self;
};

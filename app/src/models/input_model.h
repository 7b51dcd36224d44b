// Input of one session towards the core: the members the bundle and the dispatcher call.
#pragma once

#include "common/observable.h"
#include "models/input_sink.h"
#include "models/pending_handler_log.h"
#include "models/remote_window_coords.h"
#include "models/session_environment.h"

#include <QList>
#include <QRectF>

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FFI;

class InputModel : public InputSink {
public:
    explicit InputModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    void updateTrackpadSpeed() { logPendingHandler("InputModel", "updateTrackpadSpeed"); }
    // The session's keyboard mode as last read from the core; the key path does not read it.
    QString keyboardMode;
    // Reads the mode from the core once and caches it; no answer caches "legacy".
    QCoro::Task<> updateKeyboardMode();

    // Relative mouse mode and the pointer replay come with the input work; the mode stays off until then.
    Observable<bool>& relativeMouseMode() override { return m_relativeMouseMode; }
    void setRelativeMouseMode(bool /*on*/) { logPendingHandler("InputModel", "setRelativeMouseMode"); }
    void updatePointerLockCenter() override { logPendingHandler("InputModel", "updatePointerLockCenter"); }
    void refreshMousePos() { logPendingHandler("InputModel", "refreshMousePos"); }
    void resetModifiers() { logPendingHandler("InputModel", "resetModifiers"); }
    void disposeRelativeMouseMode() { logPendingHandler("InputModel", "disposeRelativeMouseMode"); }
    void exitRelativeMouseModeWithKeyRelease()
    {
        logPendingHandler("InputModel", "exitRelativeMouseModeWithKeyRelease");
    }

    // InputSink: the page's and its regions' seam; the key and pointer logic comes with its own work.
    bool handleKeyEvent(const QKeyEvent&) override
    {
        logPendingHandler("InputModel", "handleKeyEvent");
        return true;
    }
    void enterOrLeave(bool) override { logPendingHandler("InputModel", "enterOrLeave"); }
    void onPointDownImage(const QPointerEvent&) override
    {
        logPendingHandler("InputModel", "onPointDownImage");
    }
    void onPointUpImage(const QPointerEvent&) override { logPendingHandler("InputModel", "onPointUpImage"); }
    void onPointMoveImage(const QPointerEvent&) override
    {
        logPendingHandler("InputModel", "onPointMoveImage");
    }
    void onPointHoverImage(const QPointerEvent&) override
    {
        logPendingHandler("InputModel", "onPointHoverImage");
    }
    void onPointerSignalImage(const QWheelEvent&) override
    {
        logPendingHandler("InputModel", "onPointerSignalImage");
    }
    void onPointerPanZoomStart(const QNativeGestureEvent&) override
    {
        logPendingHandler("InputModel", "onPointerPanZoomStart");
    }
    void onPointerPanZoomUpdate(const QNativeGestureEvent&) override
    {
        logPendingHandler("InputModel", "onPointerPanZoomUpdate");
    }
    void onPointerPanZoomEnd(const QNativeGestureEvent&) override
    {
        logPendingHandler("InputModel", "onPointerPanZoomEnd");
    }
    void handleCameraHover(QPointF) override { logPendingHandler("InputModel", "handleCameraHover"); }
    void tryMoveEdgeOnExit(QPointF) override { logPendingHandler("InputModel", "tryMoveEdgeOnExit"); }
    void updateImageWidgetSize(QSizeF) override { logPendingHandler("InputModel", "updateImageWidgetSize"); }
    void onWindowFocus() override { logPendingHandler("InputModel", "onWindowFocus"); }
    void onWindowBlur() override { logPendingHandler("InputModel", "onWindowBlur"); }
    void setCancelPointerLockDebounce(std::function<void()> cancel) override
    {
        cancelPointerLockDebounce = std::move(cancel);
    }
    std::function<void()> cancelPointerLockDebounce;
    // Pointer position mapping across windows (input_model_coords.cpp).
    // Sends {"x", "y"} (truncated toward zero) with the keyboard permission, outside camera views.
    QCoro::Task<> moveMouse(double x, double y);
    // The first entry whose window holds (x, y) x ratio, edges included.
    static std::optional<RemoteWindowCoords> findRemoteCoords(const QList<RemoteWindowCoords>& list, double x,
                                                              double y, double ratio);
    // Appends the other remote windows' coordinates (with their offset to this window) to `list` and
    // answers this window's frame, none when it cannot be read. Throws what the main window's call or
    // the decoding of its answer throws.
    static QCoro::Task<std::optional<QRectF>>
    fillRemoteCoordsAndGetCurFrame(SessionEnvironment environment,
                                   std::shared_ptr<QList<RemoteWindowCoords>> list);

private:
    std::weak_ptr<FFI> m_parent;
    Observable<bool> m_relativeMouseMode{false};
};

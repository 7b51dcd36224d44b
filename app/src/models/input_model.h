// Input of one session towards the core: the members the bundle and the dispatcher call.
#pragma once

#include "models/input_sink.h"
#include "models/pending_handler_log.h"

#include <qcoro/qcorotask.h>

#include <memory>

class FFI;

class InputModel : public InputSink {
public:
    explicit InputModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent)) {}

    void updateTrackpadSpeed() { logPendingHandler("InputModel", "updateTrackpadSpeed"); }
    QCoro::Task<> updateKeyboardMode()
    {
        logPendingHandler("InputModel", "updateKeyboardMode");
        co_return;
    }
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
    void updatePointerLockCenter() override { logPendingHandler("InputModel", "updatePointerLockCenter"); }
    Observable<bool>& relativeMouseMode() override { return m_relativeMouseMode; }
    void setCancelPointerLockDebounce(std::function<void()> cancel) override
    {
        cancelPointerLockDebounce = std::move(cancel);
    }
    std::function<void()> cancelPointerLockDebounce;

private:
    std::weak_ptr<FFI> m_parent;
    Observable<bool> m_relativeMouseMode{false};
};

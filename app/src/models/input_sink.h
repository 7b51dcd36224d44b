// What a remote page and its pointer regions hand to a session's input side. InputModel
// implements it; tests implement it to record what the page forwards.
#pragma once

#include "common/observable.h"

#include <QPointF>
#include <QSizeF>

#include <functional>

class QKeyEvent;
class QNativeGestureEvent;
class QPointerEvent;
class QWheelEvent;

class InputSink {
public:
    virtual ~InputSink() = default;

    // Every key the page's focus scope receives; true when the key is consumed.
    virtual bool handleKeyEvent(const QKeyEvent& event) = 0;
    // The image gained (true) or lost (false) the keyboard focus.
    virtual void enterOrLeave(bool enter) = 0;

    // Pointer events over the image, positions in the page's logical pixels.
    virtual void onPointDownImage(const QPointerEvent& event) = 0;
    virtual void onPointUpImage(const QPointerEvent& event) = 0;
    virtual void onPointMoveImage(const QPointerEvent& event) = 0;
    virtual void onPointHoverImage(const QPointerEvent& event) = 0;
    virtual void onPointerSignalImage(const QWheelEvent& event) = 0;
    // Trackpad pan-and-zoom gestures.
    virtual void onPointerPanZoomStart(const QNativeGestureEvent& event) = 0;
    virtual void onPointerPanZoomUpdate(const QNativeGestureEvent& event) = 0;
    virtual void onPointerPanZoomEnd(const QNativeGestureEvent& event) = 0;
    // The camera view's hover: moves the canvas and the local cursor, sends nothing.
    virtual void handleCameraHover(QPointF windowPos) = 0;

    // The pointer left the image at this (last seen) position.
    virtual void tryMoveEdgeOnExit(QPointF pos) = 0;
    // The space the image view was given changed.
    virtual void updateImageWidgetSize(QSizeF size) = 0;

    virtual void onWindowFocus() = 0;
    virtual void onWindowBlur() = 0;
    virtual void updatePointerLockCenter() = 0;

    // Whether relative mouse mode is on; the page rebuilds its toolbar layer and cursor on change.
    virtual Observable<bool>& relativeMouseMode() = 0;
    // The page's cancel of its pending pointer-lock-centre update; an empty function clears it.
    virtual void setCancelPointerLockDebounce(std::function<void()> cancel) = 0;
};

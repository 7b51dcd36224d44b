// An input side that records what a remote page and its regions hand to it.
#pragma once

#include "models/input_sink.h"

#include <QKeyEvent>
#include <QPointerEvent>
#include <QStringList>

// Each override notes its call and does nothing else, so a test can compare the order of calls
// across keys, pointer events and window events in one list.
class RecordingSink final : public InputSink {
public:
    QStringList calls;
    // Holds one key code for each "key" entry in calls, in the same order.
    QList<int> keys;
    // Handed out by reference through relativeMouseMode(), so a test and the page share one value
    // and either can change it.
    Observable<bool> relative{false};
    // Empty until a function is handed over, and replaced by each later one; test it before
    // calling, since calling an empty std::function throws.
    std::function<void()> cancel;

    bool handleKeyEvent(const QKeyEvent& event) override
    {
        calls.append(QStringLiteral("key"));
        keys.append(event.key());
        // Every key is reported as handled.
        return true;
    }
    void enterOrLeave(bool enter) override { calls.append(enter ? "enter" : "leave"); }
    // The event is ignored, so neither position nor button can be checked from the record.
    void onPointDownImage(const QPointerEvent&) override { calls.append("down"); }
    void onPointUpImage(const QPointerEvent&) override { calls.append("up"); }
    void onPointMoveImage(const QPointerEvent&) override { calls.append("move"); }
    void onPointHoverImage(const QPointerEvent&) override { calls.append("hover"); }
    void onPointerSignalImage(const QWheelEvent&) override { calls.append("signal"); }
    void onPointerPanZoomStart(const QNativeGestureEvent&) override { calls.append("panZoomStart"); }
    void onPointerPanZoomUpdate(const QNativeGestureEvent&) override { calls.append("panZoomUpdate"); }
    void onPointerPanZoomEnd(const QNativeGestureEvent&) override { calls.append("panZoomEnd"); }
    void handleCameraHover(QPointF pos) override
    {
        // A position of (3, 4.5) is recorded as "cameraHover 3,4.5".
        calls.append(QStringLiteral("cameraHover %1,%2").arg(pos.x()).arg(pos.y()));
    }
    void tryMoveEdgeOnExit(QPointF pos) override
    {
        calls.append(QStringLiteral("edgeOnExit %1,%2").arg(pos.x()).arg(pos.y()));
    }
    void updateImageWidgetSize(QSizeF size) override
    {
        // A size of 400 by 300 is recorded as "size 400x300".
        calls.append(QStringLiteral("size %1x%2").arg(size.width()).arg(size.height()));
    }
    void onWindowFocus() override { calls.append("windowFocus"); }
    void onWindowBlur() override { calls.append("windowBlur"); }
    void updatePointerLockCenter() override { calls.append("pointerLockCenter"); }
    Observable<bool>& relativeMouseMode() override { return relative; }
    void setCancelPointerLockDebounce(std::function<void()> fn) override { cancel = std::move(fn); }
};

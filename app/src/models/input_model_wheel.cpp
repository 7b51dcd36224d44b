// The scrolling half of the input model: the mouse wheel, the trackpad's pan and pinch with their fling,
// the trackpad speed and the touch messages of an Android peer.
#include "models/input_model.h"

#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"

#include <QDebug>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// Gaps shorter than this give a wheel step of 3; longer ones, up to the window below, give 2.
constexpr int64_t kFastWheelMicros = 40000;
constexpr int64_t kWheelWindowMicros = 80000;
// Speed needed for a larger step: 100 pixels within 50000 microseconds is exactly 0.002.
constexpr double kMacFastWheelPixelsPerMicro = 0.002;
constexpr double kAxisFilterMinimum = 0.2;
constexpr double kAxisDominance = 1.6;
constexpr double kLinuxTrackpadFactor = 0.06;
constexpr double kSmallStepMinimum = 0.1;
// Share of the speed kept at each fling tick; after ten ticks about 74 % is left.
constexpr double kFlingDecay = 0.97;
constexpr int kTrackpadSpeedMinimum = 10;
constexpr int kTrackpadSpeedMaximum = 1000;
// The usual notch of 120 units counts as 100 pixels.
constexpr double kWheelNotchPixels = 100.0 / 120.0; // per unit of angle delta

bool finite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

qint64 truncated(double value)
{
    return static_cast<qint64>(std::trunc(value));
}

// +step for a negative part, -step for a positive one: a scroll down goes as a negative "y".
qint64 wheelStep(qint64 part, qint64 step)
{
    return part > 0 ? -step : (part < 0 ? step : 0);
}

} // namespace

// The environment may supply its own clock. Only differences between two readings mean anything,
// as the steady clock has no calendar origin.
int64_t InputModel::nowMicros() const
{
    const auto ffi = bundle();
    const auto now = ffi && ffi->environment().steadyNow ? ffi->environment().steadyNow()
                                                         : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
}

void InputModel::sendMouseText(const QString& text)
{
    if (TavrixImpl* bindings = core())
        runDetached(bindings->sessionSendMouse(m_sessionId, text), QStringLiteral("sessionSendMouse"));
}

// The numbers go out as quoted text, like the coordinates in processEventToPeer. The type is
// inserted without escaping, so it must be a plain literal.
void InputModel::sendWheelText(const char* type, qint64 x, qint64 y)
{
    sendMouseText(
        QStringLiteral(R"({"type": "%1", "x": "%2", "y": "%3"})").arg(QLatin1String(type)).arg(x).arg(y));
}

void InputModel::sendTouchMessage(const Json& message)
{
    if (TavrixImpl* bindings = core())
        runDetached(bindings->sessionSendPointer(m_sessionId, QString::fromStdString(message.dump())),
                    QStringLiteral("sessionSendPointer"));
}

// Tells a notched wheel from a trackpad by the scroll phase: without phases the event goes to
// onWheel, with them it drives the pan methods.
void InputModel::onPointerSignalImage(const QWheelEvent& event)
{
    switch (event.phase()) {
    case Qt::NoScrollPhase: {
        const QPoint pixels = event.pixelDelta();
        // Qt's positive y means scrolling up, while onWheel expects down as positive, hence the
        // minus. One notch up, angle delta 120, becomes -100 here and leaves wheelStep as +1.
        onWheel(pixels.isNull() ? -QPointF(event.angleDelta()) * kWheelNotchPixels : -QPointF(pixels));
        break;
    }
    case Qt::ScrollBegin:
        onPanZoomStart(event.scenePosition());
        break;
    case Qt::ScrollUpdate:
        // The scale of 1.0 equals the lastScale set at the start, so a scroll is never read as a
        // pinch.
        onPanZoomUpdate(QPointF(event.pixelDelta()), 1.0);
        break;
    case Qt::ScrollEnd:
        onPanZoomEnd(event.scenePosition());
        break;
    case Qt::ScrollMomentum:
        break; // the model flings by itself
    }
}

void InputModel::onPointerPanZoomStart(const QNativeGestureEvent& event)
{
    m_gestureScale = 1.0;
    onPanZoomStart(event.scenePosition());
}

void InputModel::onPointerPanZoomUpdate(const QNativeGestureEvent& event)
{
    switch (event.gestureType()) {
    case Qt::ZoomNativeGesture:
        // Qt reports each zoom step relative to the one before, so the steps are multiplied: two
        // of 0.1 give 1.21 for the whole gesture.
        m_gestureScale *= 1.0 + event.value();
        onPanZoomUpdate(QPointF(), m_gestureScale);
        break;
    case Qt::PanNativeGesture:
        // Repeats the current scale so that onPanZoomUpdate sees no zoom change and treats the
        // event as a pan.
        onPanZoomUpdate(event.delta(), m_gestureScale);
        break;
    default:
        break;
    }
}

void InputModel::onPointerPanZoomEnd(const QNativeGestureEvent& event)
{
    onPanZoomEnd(event.scenePosition());
}

// Sends only a direction and a step of 1 to 3, never the distance, and only on the dominant axis;
// a tie goes to the vertical one.
void InputModel::onWheel(QPointF delta)
{
    if (isViewOnly() || isViewCamera() || !finite(delta))
        return;
    const double ax = std::abs(delta.x());
    const double ay = std::abs(delta.y());
    const double dominant = ax > ay ? ax : ay;
    const int64_t now = nowMicros();
    // The first wheel event has no predecessor; 0 keeps it out of the fast case below and so at
    // step 1.
    const int64_t elapsed = lastWheelMicros != 0 ? now - lastWheelMicros : 0;
    lastWheelMicros = now;
    qint64 step = 1;
    // For a Mac peer, 100 pixels after 30000 microseconds is about 0.0033 and gives step 3. 200
    // pixels after 60000 is as fast but gives 2, and 100 after 60000 is too slow and gives 1.
    if (dominant >= 1 && elapsed > 0 && elapsed <= kWheelWindowMicros &&
        peerPlatform() == QLatin1String("Mac OS") &&
        dominant / double(elapsed) >= kMacFastWheelPixelsPerMicro)
        step = elapsed < kFastWheelMicros ? 3 : 2;
    const qint64 x = ax > ay ? truncated(delta.x()) : 0;
    const qint64 y = ax > ay ? 0 : truncated(delta.y());
    sendWheelText("wheel", wheelStep(x, step), wheelStep(y, step));
}

// Snaps a mostly straight pan to its main axis so that a scroll does not drift sideways: (1, 5)
// becomes (0, 5), while (4, 3) stays, since 4 is less than 1.6 * 3. Deltas under 0.2 on both axes
// are too small to judge and pass unchanged.
QPointF InputModel::_filterTrackpadDeltaAxis(QPointF delta)
{
    const double ax = std::abs(delta.x());
    const double ay = std::abs(delta.y());
    if (ax < kAxisFilterMinimum && ay < kAxisFilterMinimum)
        return delta;
    if (ay >= kAxisDominance * ax)
        return {0, delta.y()};
    if (ax >= kAxisDominance * ay)
        return {delta.x(), 0};
    return delta;
}

void InputModel::onPanZoomStart(QPointF position)
{
    lastScale = 1.0;
    stopFling = true;
    if (isViewOnly() || isViewCamera())
        return;
    if (peerPlatform() == QLatin1String("Android"))
        handlePointerEvent(QStringLiteral("pan_start"), position);
}

// One update is sent either as a zoom change or as a pan, not both. The zoom change is in
// thousandths: from scale 1.0 to 1.05 sends 50.
void InputModel::onPanZoomUpdate(QPointF pan, double scale)
{
    if (isViewOnly() || isViewCamera() || !finite(pan) || !std::isfinite(scale))
        return;
    const std::optional<QString> platform = peerPlatform();
    const bool android = platform == QLatin1String("Android");
    if (!android) {
        const qint64 change = truncated((scale - lastScale) * 1000);
        lastScale = scale;
        if (change != 0) {
            sendTouchMessage(Json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", change}}}});
            return;
        }
    }
    const QPointF d = _filterTrackpadDeltaAxis(pan * trackpadSpeedFactor);
    // Kept before the truncation below; onPanZoomEnd starts the fling from it.
    lastTrackpadDelta = d;
    qint64 x = 0;
    qint64 y = 0;
    if (platform == QLatin1String("Linux")) {
        // The scaled pan is mostly below one unit, so the fraction is carried over. With d.y at
        // 10, the first event adds 0.6 and sends nothing; the second reaches 1.2, sends 1 and
        // keeps 0.2.
        linuxTrackpadRemainder += d * kLinuxTrackpadFactor;
        x = truncated(linuxTrackpadRemainder.x());
        y = truncated(linuxTrackpadRemainder.y());
        linuxTrackpadRemainder -= QPointF(double(x), double(y));
    } else {
        x = truncated(d.x());
        y = truncated(d.y());
        // Keeps a slow pan from vanishing in the truncation: 0.4 is sent as 1, but 0.05 is
        // dropped. Only the larger axis gets the unit.
        if (x == 0 && y == 0) {
            const bool horizontal = std::abs(d.x()) > std::abs(d.y());
            const double larger = horizontal ? d.x() : d.y();
            const qint64 least = larger > kSmallStepMinimum ? 1 : (larger < -kSmallStepMinimum ? -1 : 0);
            (horizontal ? x : y) = least;
        }
    }
    if (x == 0 && y == 0)
        return;
    if (android)
        handlePointerEvent(QStringLiteral("pan_update"), QPointF(double(x), double(y)));
    else
        sendWheelText("trackpad", x, y);
}

void InputModel::onPanZoomEnd(QPointF position)
{
    if (isViewCamera())
        return;
    if (peerPlatform() == QLatin1String("Android")) {
        handlePointerEvent(QStringLiteral("pan_end"), position);
        return;
    }
    // onPanZoomUpdate leaves out changes of 0, so this value appears only at the end of a gesture.
    sendTouchMessage(Json{{"k", "touch"}, {"v", {{"t", "scale"}, {"v", 0}}}});
    // Must come before stopFling is cleared: it may set that flag itself, and scheduleFling would
    // then refuse the new fling.
    waitLastFlingDone();
    stopFling = false;
    // The limit grows with the speed setting: at speed 100 the factor is 1.0 and the last pan must
    // exceed 2 on one axis.
    const double threshold = 2 * trackpadSpeedFactor;
    if (std::abs(lastTrackpadDelta.x()) > threshold || std::abs(lastTrackpadDelta.y()) > threshold) {
        flingRunning = true;
        scheduleFling(lastTrackpadDelta);
    }
    // Cleared so that a gesture ending without any update does not repeat this fling.
    lastTrackpadDelta = QPointF();
}

// Sets a single timer for the next tick; each tick sends a smaller delta and calls this again
// until stopFling is set or both parts truncate to 0. Each path that ends the chain while the
// session lives clears flingRunning, apart from the camera check.
void InputModel::scheduleFling(QPointF delta)
{
    if (isViewCamera())
        return;
    const auto ffi = bundle();
    DeferredRunner* clock = ffi ? ffi->environment().clock : nullptr;
    if (delta.isNull() || stopFling || !clock) {
        flingRunning = false;
        return;
    }
    // The timer may outlive the model, so the callback holds a weak pointer to the parent and
    // never this.
    const std::weak_ptr<FFI> weak = m_parent;
    m_flingTimer = clock->schedule(kFlingTick, [weak, delta] {
        const auto alive = weak.lock();
        if (!alive)
            return;
        InputModel& model = alive->inputModel();
        // This timer has just fired; without the reset, cancelFlingTimer would cancel a handle
        // already used up.
        model.m_flingTimer.reset();
        if (model.stopFling) {
            model.flingRunning = false;
            return;
        }
        const QPointF decayed = delta * kFlingDecay;
        // The Linux factor applies only to what is sent. The unscaled value goes on to the next
        // tick, or the factor would be applied again each time: 100 decays to 97, sends 5, and 97
        // is passed on.
        const QPointF sent =
            model.peerPlatform() == QLatin1String("Linux") ? decayed * kLinuxTrackpadFactor : decayed;
        const qint64 x = truncated(sent.x());
        const qint64 y = truncated(sent.y());
        if (x == 0 && y == 0) {
            model.flingRunning = false;
            return;
        }
        model.sendWheelText("trackpad", x, y);
        model.scheduleFling(decayed);
    });
}

void InputModel::cancelFlingTimer()
{
    // No tick can run while this thread waits, so nothing waits: the fling ends here.
    if (m_flingTimer) {
        if (const auto ffi = bundle(); ffi && ffi->environment().clock)
            ffi->environment().clock->cancel(*m_flingTimer);
        m_flingTimer.reset();
    }
    flingRunning = false;
}

void InputModel::waitLastFlingDone()
{
    if (flingRunning)
        stopFling = true;
    cancelFlingTimer();
}

// Reads the stored speed and sets the factor used by the pan methods. After the wait this object
// may be gone, so only locals are used until the parent is locked again.
QCoro::Task<> InputModel::updateTrackpadSpeed()
{
    TavrixImpl* bindings = core();
    if (!bindings)
        co_return;
    const std::weak_ptr<FFI> weak = m_parent;
    const QUuid sessionId = m_sessionId;
    const std::optional<int32_t> stored = co_await bindings->sessionGetTrackpadSpeed(sessionId);
    const auto alive = weak.lock();
    if (!alive)
        co_return;
    InputModel& model = alive->inputModel();
    int speed = stored.value_or(kTrackpadSpeedDefault);
    // A stored speed outside 10 to 1000 is replaced by the default, not by the nearest limit, and
    // the default is written back.
    if (speed < kTrackpadSpeedMinimum || speed > kTrackpadSpeedMaximum) {
        speed = kTrackpadSpeedDefault;
        runDetached(bindings->sessionSetTrackpadSpeed(sessionId, speed),
                    QStringLiteral("sessionSetTrackpadSpeed"));
    }
    model.trackpadSpeed = speed;
    model.trackpadSpeedFactor = speed / 100.0;
}

// Sends one pan message to the peer. For "pan_update" the argument is a distance and is sent as it
// is; for the start and end it is a position and must first be mapped by handlePointerDevicePos.
void InputModel::handlePointerEvent(const QString& type, QPointF position)
{
    if (!finite(position) || _checkPeerControlProtected(position.x(), position.y()))
        return;
    qint64 x = 0;
    qint64 y = 0;
    if (type == QLatin1String("pan_update")) {
        x = truncated(position.x());
        y = truncated(position.y());
    } else {
        const bool moved = type == QLatin1String("pan_start") || type == QLatin1String("pan_end");
        const std::optional<QPointF> point =
            handlePointerDevicePos(QStringLiteral("touch"), moved, type, position.x(), position.y());
        if (!point)
            return;
        x = truncated(point->x());
        y = truncated(point->y());
    }
    if (isViewCamera())
        return;
    Json message{{"k", "touch"}, {"v", {{"t", type.toStdString()}, {"v", {{"x", x}, {"y", y}}}}}};
    modify(message);
    sendTouchMessage(message);
}

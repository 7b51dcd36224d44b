/*
 * Turns local pointer positions into whole-pixel steps and sends them to the peer while the real
 * pointer is clipped to the image and moved back to its centre. A move passes through the
 * accumulator into the pending sums, which a timer flushes as one message; a successful send near
 * an edge then triggers recentring. Enabling, entering the image and focus all work out the lock
 * centre first, since recentring needs it. The mode flag and the pointer-inside flag are shared
 * with the owner and decide whether clipping and recentring may happen. Work that outlives a call
 * checks a weak handle before it touches the model again.
 */
#include "models/relative_mouse_model.h"

#include "common/lifetime_guard.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"

#include <QDebug>
#include <QVersionNumber>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEdgeFraction = 0.1;
constexpr double kEdgeMinimum = 20;
constexpr double kEdgeMaximum = 100;

QString number(int value)
{
    return QString::number(value);
}

Json relativeMove(int dx, int dy)
{
    // The steps travel as texts, for example "x": "12", "y": "-3".
    return Json{{"type", "move_relative"}, {"x", number(dx).toStdString()}, {"y", number(dy).toStdString()}};
}

// Drops the answer, so that a send can be run detached as a task without a result.
QCoro::Task<> discard(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// The frame's left and top insets around the window's view.
QPointF insets(const RelativeMouseWindow& window)
{
    // The side borders are taken as equal and the bottom one as thick as a side; the rest of the
    // height is the top. A frame of 816 x 639 around a view of 800 x 600 gives 8 at the left and
    // 39 - 8 = 31 at the top.
    const double spareWidth = window.frame.width() - window.physicalSize.width();
    const double spareHeight = window.frame.height() - window.physicalSize.height();
    const double bx = spareWidth > 0 ? spareWidth / 2 : 0;
    const double by = spareHeight > bx ? spareHeight - bx : 0;
    return {bx, by};
}

} // namespace

std::optional<RelativeMouseDelta> RelativeMouseAccumulator::add(double dx, double dy)
{
    // A NaN or infinity added to the sums would stay there and spoil every later step.
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    accumulatedX += dx;
    accumulatedY += dy;
    // Truncation goes towards zero, so both directions behave alike: two moves of 0.6 give
    // nothing, then a step of 1 with about 0.2 kept.
    const double ix = std::trunc(accumulatedX);
    const double iy = std::trunc(accumulatedY);
    if (ix == 0 && iy == 0)
        return std::nullopt;
    // A sum of 12000 yields 10000 now and leaves 2000 for the next call.
    const int x = int(std::clamp(ix, double(-kMaxStep), double(kMaxStep)));
    const int y = int(std::clamp(iy, double(-kMaxStep), double(kMaxStep)));
    accumulatedX -= x;
    accumulatedY -= y;
    return RelativeMouseDelta{x, y};
}

RelativeMouseModel::RelativeMouseModel(QUuid sessionId, Observable<bool>& relativeMouseMode,
                                       RelativeMouseCallbacks callbacks)
    : m_sessionId(sessionId), m_relativeMouseMode(relativeMouseMode), m_callbacks(std::move(callbacks)),
      m_self(std::make_shared<RelativeMouseModel*>(this))
{
}

RelativeMouseModel::~RelativeMouseModel()
{
    // Unlike `dispose()`, this sends no marker and calls nobody.
    cancelSendTimer();
}

bool RelativeMouseModel::isSupported() const
{
    const std::optional<QString> platform =
        m_callbacks.peerPlatform ? m_callbacks.peerPlatform() : std::nullopt;
    // An unknown platform passes this test.
    if (platform == QStringLiteral("Linux"))
        return false;
    const QString version = m_callbacks.peerVersion ? m_callbacks.peerVersion() : QString();
    const QVersionNumber parsed = QVersionNumber::fromString(version);
    // Parts compare as numbers, so "1.10.0" is newer than 1.4.5. A text without a leading number
    // parses to null and is refused.
    return !parsed.isNull() && parsed >= QVersionNumber(1, 4, 5);
}

bool RelativeMouseModel::setRelativeMouseMode(bool enabled)
{
    if (!enabled) {
        sendDisableMarker();
        releaseCursorClip();
        m_relativeMouseMode.set(false);
        resetState();
        if (onDisabled)
            onDisabled();
        return true;
    }
    if (!m_callbacks.keyboardPerm() || m_callbacks.isViewCamera())
        return false;
    // The lock centre is derived from the image size, so the mode cannot start before the size is
    // known.
    if (!m_imageWidgetSize) {
        m_callbacks.toast(QStringLiteral("rel-mouse-not-ready-tip"), false);
        return false;
    }
    if (!isSupported()) {
        m_callbacks.toast(QStringLiteral("rel-mouse-not-supported-peer-tip"), false);
        return false;
    }
    // Starting again outdates any chain still under way; only the newest number may complete.
    const int sequence = ++m_enableSequence;
    if (!m_callbacks.getPointerInsideImage())
        releaseCursorClip();
    runDetached(enableChain(sequence), QStringLiteral("[RelMouse] enable"));
    return true;
}

// While the flag is still false, `updatePointerLockCenter()` just works out the centres and
// `recenterMouse()` returns at once. Clipping and moving the pointer follow when the pointer
// enters the image or the next move or button arrives.
QCoro::Task<> RelativeMouseModel::enableChain(int sequence)
{
    const std::weak_ptr<RelativeMouseModel*> self = m_self;
    try {
        co_await updatePointerLockCenter();
        if (self.expired())
            co_return;
        co_await recenterMouse();
        if (!self.expired() && sequence == m_enableSequence)
            completeEnable();
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        // A failure of an outdated chain must not reset the state of a newer one.
        if (self.expired() || sequence != m_enableSequence)
            co_return;
        qWarning().noquote() << "[RelMouse] Platform setup failed: " + QString::fromUtf8(error.what());
        resetState();
    }
}

void RelativeMouseModel::completeEnable()
{
    m_relativeMouseMode.set(true);
    m_callbacks.toast(QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"), true);
    // The marker is a step of zero, so it switches the mode on without moving the peer's pointer.
    Json marker{{"relative_mouse_mode", "1"}, {"type", "move_relative"}, {"x", "0"}, {"y", "0"}};
    // The model and the message are parameters, not captures: a coroutine copies its parameters
    // into its own frame, while captures would vanish with the lambda at the end of this method.
    const auto send = [](RelativeMouseModel* model, Json message) -> QCoro::Task<> {
        if (!co_await model->sendMessage(std::move(message), false))
            qWarning().noquote() << "[RelMouse] Failed to send enable marker";
    };
    runDetached(send(this, std::move(marker)), QStringLiteral("[RelMouse] Failed to send enable marker: "));
}

void RelativeMouseModel::sendDisableMarker()
{
    // The permission check is bypassed so that the peer can still be told after the permission was
    // withdrawn. `disableOnError` is false because a failed marker would otherwise start another
    // cleanup, and with it another marker.
    runDetached(discard(sendMessage(Json{{"relative_mouse_mode", "0"}}, false, true)),
                QStringLiteral("[RelMouse] disable marker"));
}

void RelativeMouseModel::disableWithCleanup()
{
    performCleanupCore();
    m_relativeMouseMode.set(false);
    if (onDisabled)
        onDisabled();
}

void RelativeMouseModel::performCleanupCore()
{
    sendDisableMarker();
    // Must come before `resetState()`, which clears `m_cursorClipActive`; after that the release
    // would return early and the pointer would stay confined.
    releaseCursorClip();
    resetState();
}

void RelativeMouseModel::resetState()
{
    if (m_sendTimer || m_pendingDeltaX != 0 || m_pendingDeltaY != 0) {
        cancelSendTimer();
        // Whole steps still waiting for the timer are sent, not lost; only the sub-pixel remainder
        // is dropped. A failure here does not trigger another cleanup.
        if (m_pendingDeltaX != 0 || m_pendingDeltaY != 0) {
            runDetached(discard(sendMessage(relativeMove(m_pendingDeltaX, m_pendingDeltaY), false)),
                        QStringLiteral("[RelMouse] pending move"));
            m_pendingDeltaX = m_pendingDeltaY = 0;
        }
    }
    m_accumulator.reset();
    m_pointerLockCenterLocal.reset();
    m_pointerLockCenterScreen.reset();
    m_pointerRegionTopLeftGlobal.reset();
    m_lastPointerPosition.reset();
    m_skipNextDelta = false;
    m_callbacks.setPointerInsideImage(false);
    m_cursorClipActive = false;
}

void RelativeMouseModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    performCleanupCore();
    // Without a size, a later attempt to enable the mode is refused.
    m_imageWidgetSize.reset();
    m_relativeMouseMode.set(false);
    if (onDisabled)
        onDisabled();
    // Cleared after its last call, so whatever the callback captured is let go.
    onDisabled = nullptr;
}

void RelativeMouseModel::cancelSendTimer()
{
    if (!m_sendTimer)
        return;
    // Without a clock only the handle is forgotten; the scheduled callback holds the model weakly.
    if (DeferredRunner* clock = m_callbacks.clock ? m_callbacks.clock() : nullptr)
        clock->cancel(*m_sendTimer);
    m_sendTimer.reset();
}

QCoro::Task<bool> RelativeMouseModel::sendMessage(Json message, bool disableOnError, bool bypassKeyboardPerm)
{
    // The bypass lifts only the permission check; a camera view refuses even the disable marker.
    if ((!bypassKeyboardPerm && !m_callbacks.keyboardPerm()) || m_callbacks.isViewCamera())
        co_return false;
    TavrixImpl* core = m_callbacks.core();
    if (!core)
        co_return false;
    // Changes the message in place, so it has to run before the dump.
    m_callbacks.modify(message);
    const std::weak_ptr<RelativeMouseModel*> self = m_self;
    try {
        co_await core->sessionSendMouse(m_sessionId, QString::fromStdString(message.dump()));
        co_return true;
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[RelMouse] Error sending mouse message: " + QString::fromUtf8(error.what());
        // The model may have gone during the wait, so `self` is tested before any member is read.
        if (!self.expired() && disableOnError && m_relativeMouseMode.value())
            disableWithCleanup();
        co_return false;
    }
}

QCoro::Task<> RelativeMouseModel::updatePointerLockCenter()
{
    qDebug().noquote() << "[RelMouse] updatePointerLockCenter";
    const std::optional<RelativeMouseWindow> window =
        m_callbacks.window ? m_callbacks.window() : std::nullopt;
    // Without a usable window or image size there is no centre: an active mode ends, while an
    // inactive one keeps its old centres.
    if (!window || window->frame.width() <= 0 || window->frame.height() <= 0 || !m_imageWidgetSize) {
        if (!window)
            qDebug().noquote() << "[RelMouse] No view available for coordinate calculation";
        if (m_relativeMouseMode.value())
            disableWithCleanup();
        co_return;
    }
    const QRectF& frame = window->frame;
    m_pointerLockCenterLocal = QPointF(m_imageWidgetSize->width() / 2, m_imageWidgetSize->height() / 2);
    const QPointF inset = insets(*window);
    const double ratio = window->devicePixelRatio;
    QPointF screen = frame.center();
    if (m_pointerRegionTopLeftGlobal && ratio > 0) {
        // Region and image size are in logical pixels, the frame in physical ones. With the region
        // at (100, 50), an image of 800 x 600, ratio 1.5, a frame at (200, 100) and insets (8,
        // 31), the centre (500, 350) becomes (958, 656).
        const QPointF centre = *m_pointerRegionTopLeftGlobal + *m_pointerLockCenterLocal;
        const QPointF point(frame.left() + inset.x() + centre.x() * ratio,
                            frame.top() + inset.y() + centre.y() * ratio);
        // A point outside the frame, as from an outdated region, is passed over for the frame's
        // centre.
        if (point.x() >= frame.left() && point.x() <= frame.left() + frame.width() &&
            point.y() >= frame.top() && point.y() <= frame.top() + frame.height())
            screen = point;
    }
    m_pointerLockCenterScreen = screen;
    // The clip follows the new geometry while the pointer is inside and is given up otherwise.
    if (m_relativeMouseMode.value() && m_callbacks.getPointerInsideImage())
        applyCursorClipForFrame(*window);
    else if (m_relativeMouseMode.value() && m_cursorClipActive)
        releaseCursorClip();
}

void RelativeMouseModel::applyCursorClipForFrame(const RelativeMouseWindow& window)
{
    TavrixImpl* core = m_callbacks.core();
    if (!core)
        return;
    const QRectF& frame = window.frame;
    const double ratio = window.devicePixelRatio;
    const QPointF inset = insets(window);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (m_pointerRegionTopLeftGlobal && m_imageWidgetSize && ratio > 0) {
        // With the numbers of `updatePointerLockCenter()`, left is 200 + 8 + 150 = 358 and top 100
        // + 31 + 75 = 206; right and bottom add the scaled size, giving 1558 and 1106.
        left = int(std::trunc(frame.left() + inset.x() + m_pointerRegionTopLeftGlobal->x() * ratio));
        top = int(std::trunc(frame.top() + inset.y() + m_pointerRegionTopLeftGlobal->y() * ratio));
        right = int(std::trunc(left + m_imageWidgetSize->width() * ratio));
        bottom = int(std::trunc(top + m_imageWidgetSize->height() * ratio));
    } else {
        // Until the region is known, the whole view is used. The bottom takes `inset.x()` because
        // that border counts as thick as the side: a frame of 816 x 639 at the origin gives 8, 31,
        // 808, 631.
        left = int(std::trunc(frame.left() + inset.x()));
        top = int(std::trunc(frame.top() + inset.y()));
        right = int(std::trunc(frame.left() + frame.width() - inset.x()));
        bottom = int(std::trunc(frame.top() + frame.height() - inset.x()));
    }
    // A refusal leaves the flag false, so `ensurePointerLockEngaged()` tries again at the next
    // move or button.
    m_cursorClipActive = core->mainClipCursor(left, top, right, bottom, true);
}

void RelativeMouseModel::releaseCursorClip()
{
    // A clip that this model did not set is left alone, which lets callers release without
    // checking first.
    if (!m_cursorClipActive)
        return;
    m_cursorClipActive = false;
    if (TavrixImpl* core = m_callbacks.core())
        core->mainClipCursor(0, 0, 0, 0, false);
}

QCoro::Task<> RelativeMouseModel::engage()
{
    const std::weak_ptr<RelativeMouseModel*> self = m_self;
    try {
        // The centre comes first because recentring moves the pointer to it.
        co_await updatePointerLockCenter();
        if (!self.expired())
            co_await recenterMouse();
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[RelMouse] updatePointerLockCenter failed: " +
                                    QString::fromUtf8(error.what());
        if (!self.expired())
            disableWithCleanup();
    }
}

void RelativeMouseModel::ensurePointerLockEngaged()
{
    if (!m_relativeMouseMode.value())
        return;
    // Set before `engage()`, since both the clip and the recentring require the pointer to count
    // as inside.
    m_callbacks.setPointerInsideImage(true);
    if (!m_pointerLockCenterLocal || !m_pointerLockCenterScreen || !m_cursorClipActive)
        runDetached(engage(), QStringLiteral("[RelMouse] engage"));
}

QCoro::Task<> RelativeMouseModel::recenterMouse()
{
    // One run at a time: another request can arrive while this one waits between attempts.
    if (m_recentering)
        co_return;
    m_recentering = true;
    const std::weak_ptr<RelativeMouseModel*> self = m_self;
    const auto inside = [this] { return m_relativeMouseMode.value() && m_callbacks.getPointerInsideImage(); };
    try {
        if (!inside() || !m_pointerLockCenterScreen) {
            m_recentering = false;
            co_return;
        }
        for (int attempt = 1; attempt <= kRecenterAttempts; ++attempt) {
            TavrixImpl* core = m_callbacks.core();
            // Tested again for each attempt, because the pointer may have left or the mode ended
            // during the wait.
            if (!inside() || !m_pointerLockCenterScreen || !core) {
                m_recentering = false;
                co_return;
            }
            if (core->mainSetCursorPosition(int(std::trunc(m_pointerLockCenterScreen->x())),
                                            int(std::trunc(m_pointerLockCenterScreen->y())))) {
                // Moving the pointer causes a move event of its own; skipping it keeps the jump to
                // the centre from reaching the peer as a step.
                m_skipNextDelta = true;
                m_recentering = false;
                co_return;
            }
            // Three attempts have two waits between them, about 200 ms in all, before the mode is
            // given up.
            if (attempt < kRecenterAttempts) {
                DeferredRunner* clock = m_callbacks.clock ? m_callbacks.clock() : nullptr;
                QObject* owner = m_callbacks.lifetimeOwner ? m_callbacks.lifetimeOwner() : nullptr;
                auto wait = waitOnClock(clock, owner, kRecenterRetry);
                co_await std::move(wait);
                if (self.expired())
                    co_return;
            }
        }
        m_recentering = false;
        disableWithCleanup();
        m_callbacks.toast(QStringLiteral("rel-mouse-lock-failed-tip"), false);
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[RelMouse] Unexpected error in _recenterMouse: " +
                                    QString::fromUtf8(error.what());
        if (!self.expired())
            m_recentering = false;
    }
}

bool RelativeMouseModel::handleRelativeMouseMove(QPointF localPosition)
{
    if (!m_relativeMouseMode.value())
        return false;
    ensurePointerLockEngaged();
    // The first position after a recentring only becomes the new starting point. It still counts
    // as taken, so the caller does not treat it as an ordinary move.
    if (m_skipNextDelta) {
        m_skipNextDelta = false;
        m_lastPointerPosition = localPosition;
        return true;
    }
    // Each move is measured from the one before: (400, 300) then (403, 298) gives (3, -2). The
    // very first has nothing to be measured from.
    const std::optional<QPointF> previous = std::exchange(m_lastPointerPosition, localPosition);
    if (!previous)
        return true;
    const QPointF delta = localPosition - *previous;
    if (!delta.isNull())
        sendRelativeMouseMove(delta);
    return true;
}

void RelativeMouseModel::sendRelativeMouseMove(QPointF delta)
{
    const std::optional<RelativeMouseDelta> step = m_accumulator.add(delta.x(), delta.y());
    if (!step)
        return;
    m_pendingDeltaX += step->dx;
    m_pendingDeltaY += step->dy;
    // A running timer will take this step along: steps of 3, 4 and 5 within one interval go out as
    // a single 12.
    if (m_sendTimer)
        return;
    DeferredRunner* clock = m_callbacks.clock ? m_callbacks.clock() : nullptr;
    // Without a clock nothing would flush the sums later, so they are sent at once.
    if (!clock) {
        flushPendingDelta();
        return;
    }
    const std::weak_ptr<RelativeMouseModel*> self = m_self;
    m_sendTimer = clock->schedule(kSendInterval, [self] {
        // The handle is cleared before the flush, so that the next move can schedule a new timer.
        if (const auto alive = self.lock()) {
            (*alive)->m_sendTimer.reset();
            (*alive)->flushPendingDelta();
        }
    });
}

void RelativeMouseModel::flushPendingDelta()
{
    if (m_pendingDeltaX == 0 && m_pendingDeltaY == 0)
        return;
    // The sums are emptied before the send, so moves arriving while it is awaited belong to the
    // next message.
    const Json message = relativeMove(std::exchange(m_pendingDeltaX, 0), std::exchange(m_pendingDeltaY, 0));
    const auto send = [](RelativeMouseModel* model, std::weak_ptr<RelativeMouseModel*> self,
                         Json move) -> QCoro::Task<> {
        const bool sent = co_await model->sendMessage(std::move(move));
        // `model` is a plain pointer, used after the wait only once `self` shows that it still
        // exists.
        if (sent && !self.expired())
            model->recenterIfNearEdge();
    };
    runDetached(send(this, m_self, message), QStringLiteral("[RelMouse] move"));
}

double RelativeMouseModel::calculateEdgeThreshold(QSizeF size)
{
    // A tenth of the shorter side within fixed bounds: 800 x 600 gives 60, 150 x 100 is raised
    // from 10 to 20, and 1920 x 1200 is lowered from 120 to 100.
    return std::clamp(kEdgeFraction * std::min(size.width(), size.height()), kEdgeMinimum, kEdgeMaximum);
}

void RelativeMouseModel::recenterIfNearEdge()
{
    if (!m_lastPointerPosition || !m_imageWidgetSize)
        return;
    const QPointF p = *m_lastPointerPosition;
    const QSizeF size = *m_imageWidgetSize;
    const double t = calculateEdgeThreshold(size);
    // For 800 x 600 this means x below 60 or above 740, or y below 60 or above 540.
    if (p.x() < t || p.x() > size.width() - t || p.y() < t || p.y() > size.height() - t)
        runDetached(recenterMouse(), QStringLiteral("[RelMouse] recenter"));
}

void RelativeMouseModel::sendRelativeMouseButton(const Json& message)
{
    if (!m_relativeMouseMode.value())
        return;
    ensurePointerLockEngaged();
    const auto type = message.find("type");
    const auto buttons = message.find("buttons");
    // The types are checked first because `get` throws on a value of the wrong kind.
    if (type == message.end() || !type->is_string() || buttons == message.end() ||
        !buttons->is_number_integer())
        return;
    const std::string kind = type->get<std::string>();
    const char* sent = kind == "mousedown" ? "down" : (kind == "mouseup" ? "up" : nullptr);
    const char* name = nullptr;
    // Just one button is named per message: "mousedown" with 2 becomes "down" and "right", while a
    // combination such as 3 matches no case and is dropped.
    switch (buttons->get<int64_t>()) {
    case 1:
        name = "left";
        break;
    case 2:
        name = "right";
        break;
    case 4:
        name = "wheel";
        break;
    case 8:
        name = "back";
        break;
    case 16:
        name = "forward";
        break;
    default:
        break;
    }
    if (!sent || !name)
        return;
    runDetached(discard(sendMessage(Json{{"type", sent}, {"buttons", name}})),
                QStringLiteral("[RelMouse] button"));
}

bool RelativeMouseModel::handleKeyEvent(const KeyEventInfo& event, bool alt, bool /*command*/, bool ctrl)
{
    if (!m_callbacks.keyboardPerm() || m_callbacks.isViewCamera() || !m_relativeMouseMode.value())
        return false;
    if (event.kind != KeyEventKind::down)
        return false;
    const bool control =
        event.logicalKey == LogicalKey::controlLeft || event.logicalKey == LogicalKey::controlRight;
    const bool altKey = event.logicalKey == LogicalKey::altLeft || event.logicalKey == LogicalKey::altRight;
    // Either key may come last: Control pressed while Alt is held, or Alt while Control is held.
    if ((control && alt) || (altKey && ctrl)) {
        setRelativeMouseMode(false);
        return true;
    }
    return false;
}

void RelativeMouseModel::onEnterOrLeaveImage(bool enter)
{
    if (!m_relativeMouseMode.value())
        return;
    // Set before `engage()`, which reads it. Leaving frees the pointer but keeps the mode on.
    m_callbacks.setPointerInsideImage(enter);
    if (enter)
        runDetached(engage(), QStringLiteral("[RelMouse] enter"));
    else
        releaseCursorClip();
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(const PointerEventInfo& event)
{
    // The difference is the image's corner within the window, wherever in the image the event
    // fell: (500, 350) - (400, 300) = (100, 50).
    m_pointerRegionTopLeftGlobal = event.windowPosition - event.localPosition;
}

void RelativeMouseModel::updateImageWidgetSize(QSizeF size)
{
    // Kept even while the mode is off, since enabling needs it. The screen centre and the clip
    // wait for the next `updatePointerLockCenter()`.
    m_imageWidgetSize = size;
    if (m_relativeMouseMode.value())
        m_pointerLockCenterLocal = QPointF(size.width() / 2, size.height() / 2);
}

void RelativeMouseModel::onWindowBlur()
{
    if (!m_relativeMouseMode.value())
        return;
    // The mode stays on; with the clip gone, the next move or button engages the lock again.
    m_callbacks.setPointerInsideImage(false);
    releaseCursorClip();
}

void RelativeMouseModel::onWindowFocus()
{
    if (!m_relativeMouseMode.value())
        return;
    if (!m_imageWidgetSize) {
        disableWithCleanup();
        return;
    }
    // The pointer counts as outside until it enters or moves, so the update below renews the
    // centres without clipping.
    m_callbacks.setPointerInsideImage(false);
    releaseCursorClip();
    runDetached(updatePointerLockCenter(), QStringLiteral("[RelMouse] focus"));
}

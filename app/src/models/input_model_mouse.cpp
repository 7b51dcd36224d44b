// The mouse side of the input model: pointer handlers and the mouse messages to the core.
#include "models/input_model.h"

#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "native/pointer_adapter.h"
#include "utils/detached_task.h"

#include <QDebug>
#include <QPointerEvent>

#include <algorithm>
#include <cmath>

namespace {

bool isMouse(const PointerEventInfo& event)
{
    return event.device == PointerDeviceKind::mouse;
}

// The fraction is cut towards zero, not rounded: 12.9 becomes "12" and -0.5 becomes "0".
QString truncatedText(double value)
{
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

} // namespace

// Names exactly one button bit. No bit (0) or a sum such as 3 gives a null string, which reaches
// the message as an empty "buttons" text.
QString InputModel::buttonsText(int buttons)
{
    switch (buttons) {
    case 1:
        return QStringLiteral("left");
    case 2:
        return QStringLiteral("right");
    case 4:
        return QStringLiteral("wheel");
    case 8:
        return QStringLiteral("back");
    case 16:
        return QStringLiteral("forward");
    default:
        return QString();
    }
}

// The enumerator's value is a bit position: value 0 becomes 1, "left", and value 2 becomes 4,
// "wheel".
QString InputModel::mouseButtonText(MouseButtons button)
{
    return buttonsText(1 << static_cast<int>(button));
}

bool InputModel::useEdgeScroll() const
{
    const auto ffi = bundle();
    return ffi && ffi->canvasModel().scrollStyle() == ScrollStyle::scrolledge;
}

void InputModel::onPointDownImage(const QPointerEvent& event)
{
    onPointerEvent(event);
}

void InputModel::onPointUpImage(const QPointerEvent& event)
{
    onPointerEvent(event);
}

void InputModel::onPointMoveImage(const QPointerEvent& event)
{
    onPointerEvent(event);
}

void InputModel::onPointHoverImage(const QPointerEvent& event)
{
    onPointerEvent(event);
}

// Calls handlePointerDevicePos as a move but drops the point it returns, so no message is built
// from a camera hover.
void InputModel::handleCameraHover(QPointF windowPos)
{
    handlePointerDevicePos(QStringLiteral("mouse"), true, QString(), windowPos.x(),
                           std::max(windowPos.y(), 0.0));
}

// Common entry of the four image handlers: the adapted event's own kind picks the handler, not the
// method that was called. A cancel is handled as an up, so an interrupted press is still released
// on the peer. An event the adapter gives nothing for is dropped.
void InputModel::onPointerEvent(const QPointerEvent& event)
{
    const std::optional<PointerEventInfo> info = PointerAdapter::adapt(event);
    if (!info)
        return;
    switch (info->kind) {
    case PointerKind::down:
        onPointDown(*info);
        break;
    case PointerKind::up:
    case PointerKind::cancel:
        onPointUp(*info);
        break;
    case PointerKind::move:
        onPointMove(*info);
        break;
    case PointerKind::hover:
        onPointHover(*info);
        break;
    }
}

// The fields reset first are reset even when nothing may be sent, so every press ends a running
// fling and arms the refresh in onPointMove. Only then do the view-only and camera checks decide
// whether the press goes on.
void InputModel::onPointDown(const PointerEventInfo& event)
{
    qDebug().noquote() << "onPointDownImage" << pointerDeviceKindName(event.device);
    stopFling = true;
    refreshCoordsOnMove = true;
    // A new list instead of clearing the old one: whoever still holds the earlier shared pointer
    // keeps writing to its own list and not to the one of this press.
    otherWindowCoords = std::make_shared<QList<RemoteWindowCoords>>();
    windowFrame.reset();
    if (isViewOnly() && !showMyCursor())
        return;
    if (isViewCamera())
        return;
    if (isMouse(event))
        isPhysicalMouse.set(true);
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    // A press by another device turns the flag off, and onPointMove then ignores moves until a
    // mouse press or a hover turns it on again.
    if (!isMouse(event))
        isPhysicalMouse.set(false);
    if (!isPhysicalMouse.value())
        return;
    // Called before the relative-mode branch so that lastButtons follows the presses in both
    // modes.
    const MouseEventMap map = _getMouseEvent(event, QStringLiteral("mousedown"));
    if (m_relativeMouseMode.value()) {
        Json message{{"buttons", map.buttons}, {"type", map.type.toStdString()}};
        m_relativeMouse->sendRelativeMouseButton(message);
        return;
    }
    handleMouse(map, event.windowPosition);
}

// Mirrors onPointDown, but leaves isPhysicalMouse as it is: a release is forwarded only if it
// comes from a mouse and the flag is still set.
void InputModel::onPointUp(const PointerEventInfo& event)
{
    refreshCoordsOnMove = false;
    if (isViewOnly() && !showMyCursor())
        return;
    if (isViewCamera())
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    if (!isMouse(event) || !isPhysicalMouse.value())
        return;
    const MouseEventMap map = _getMouseEvent(event, QStringLiteral("mouseup"));
    if (m_relativeMouseMode.value()) {
        Json message{{"buttons", map.buttons}, {"type", map.type.toStdString()}};
        m_relativeMouse->sendRelativeMouseButton(message);
        return;
    }
    handleMouse(map, event.windowPosition);
}

void InputModel::onPointMove(const PointerEventInfo& event)
{
    if (isViewOnly() && !showMyCursor())
        return;
    if (isViewCamera() || !isMouse(event))
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    // Runs at most once per press: onPointDown sets the flag, and the first mouse move or the
    // release clears it.
    if (refreshCoordsOnMove) {
        scheduleOtherWindowCoordsRefresh();
        refreshCoordsOnMove = false;
    }
    if (!isPhysicalMouse.value())
        return;
    // True means the move was taken as a relative one, so no absolute position may follow it.
    if (m_relativeMouse->handleRelativeMouseMove(event.localPosition))
        return;
    handleMouse(_getMouseEvent(event, QStringLiteral("mousemove")), event.windowPosition,
                {.edgeScroll = useEdgeScroll()});
}

// A hover proves that a real mouse is in use, so it sets isPhysicalMouse where onPointMove only
// checks it. Stopping the fling comes before the checks and so also applies in view-only mode.
void InputModel::onPointHover(const PointerEventInfo& event)
{
    stopFling = true;
    if ((isViewOnly() && !showMyCursor()) || !isMouse(event))
        return;
    if (m_relativeMouseMode.value())
        m_relativeMouse->updatePointerRegionTopLeftGlobal(event);
    isPhysicalMouse.set(true);
    if (m_relativeMouse->handleRelativeMouseMove(event.localPosition))
        return;
    handleMouse(_getMouseEvent(event, QStringLiteral("mousemove")), event.windowPosition,
                {.edgeScroll = useEdgeScroll()});
}

// Works out which button changed by comparing the event's button mask with lastButtons. A move
// whose mask differs is turned into a press or release: with 1 held, a move reporting 3 gives d =
// 2 and a "mousedown" of 2; a later move reporting 1 gives d = -2 and a "mouseup" of 2.
InputModel::MouseEventMap InputModel::_getMouseEvent(const PointerEventInfo& event, const QString& type)
{
    MouseEventMap map{0, type};
    if (type == QLatin1String("mousemove")) {
        if (event.buttons != lastButtons) {
            const int d = event.buttons - lastButtons;
            map.type = d > 0 ? QStringLiteral("mousedown") : QStringLiteral("mouseup");
            map.buttons = d > 0 ? d : -d;
        } else {
            map.buttons = lastButtons;
        }
    } else {
        // A release usually reports no buttons any more, so the button let go is taken from
        // lastButtons: mask 0 after 1 gives 1, "left".
        map.buttons = event.buttons != 0 ? event.buttons : lastButtons;
    }
    // Some releases still report the old mask. Storing it would make the next move with mask 0
    // look like a second release, so the state is cleared here.
    if (type == QLatin1String("mouseup") && event.buttons == lastButtons)
        lastButtons = 0;
    else
        lastButtons = event.buttons;
    return map;
}

// Builds, completes and sends one message. Returns the message that was sent, or nothing when
// processEventToPeer held the event back.
std::optional<Json> InputModel::handleMouse(const MouseEventMap& map, QPointF position, PointerFlags flags)
{
    std::optional<Json> message = processEventToPeer(map, position, flags);
    if (!message)
        return std::nullopt;
    modify(*message);
    sendMouseMessage(*message);
    return message;
}

void InputModel::sendMouseMessage(const Json& message)
{
    TavrixImpl* bindings = core();
    if (!bindings)
        return;
    runDetached(bindings->sessionSendMouse(m_sessionId, QString::fromStdString(message.dump())),
                QStringLiteral("sessionSendMouse"));
}

// Turns a window position and a button event into the peer's message, or nothing when the event
// must not go out. The checks come before any state for the press is touched, so an event held
// back for the peer's control does not count as movement since entering.
std::optional<Json> InputModel::processEventToPeer(const MouseEventMap& map, QPointF position,
                                                   PointerFlags flags)
{
    if (!bundle() || isViewCamera())
        return std::nullopt;
    const double x = position.x();
    // A position above the top counts as 0. A NaN y passes through std::max, because its
    // comparison fails, and is dropped by the check below.
    const double y = std::max(position.y(), 0.0);
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    if (_checkPeerControlProtected(x, y))
        return std::nullopt;
    QString type;
    if (map.type == QLatin1String("mousedown")) {
        type = QStringLiteral("down");
    } else if (map.type == QLatin1String("mouseup")) {
        type = QStringLiteral("up");
    } else if (map.type == QLatin1String("mousemove")) {
        movedSinceEnter = true;
    } else {
        return std::nullopt;
    }
    // A press carries no usable coordinates, so the peer must first learn where the pointer is.
    // refreshMousePos sends a move through this same method; it recurses only once because a move
    // never enters this branch.
    if (type == QLatin1String("down") && !movedSinceEnter) {
        lastPointerPos = QPointF(x, y);
        refreshMousePos();
    }
    // The type stays empty for a move, and the message's "type" is then empty too.
    const bool isMove = type.isEmpty();
    const std::optional<QPointF> point =
        handlePointerDevicePos(QStringLiteral("mouse"), isMove, type, x, y, map.buttons, flags);
    if (!point)
        return std::nullopt;
    Json message{{"buttons", buttonsText(map.buttons).toStdString()}, {"type", type.toStdString()}};
    // Only a move carries a position; a press or release sends "0" for both and acts where the
    // last move left the pointer.
    message["x"] = isMove ? truncatedText(point->x()).toStdString() : "0";
    message["y"] = isMove ? truncatedText(point->y()).toStdString() : "0";
    return message;
}

// Decides whether local pointer events are held back while the peer has the mouse. Every path
// stores the position, so the distance is measured from the previous event, not from where the
// hold began. A jump larger than kPeerControlHoldPixels on either axis takes the control back.
bool InputModel::_checkPeerControlProtected(double x, double y)
{
    if (cursorPeerControlProtected()) {
        lastPointerPos = QPointF(x, y);
        return true;
    }
    if (!cursorLocalHasMouse()) {
        if (std::abs(x - lastPointerPos.x()) <= kPeerControlHoldPixels &&
            std::abs(y - lastPointerPos.y()) <= kPeerControlHoldPixels) {
            lastPointerPos = QPointF(x, y);
            return true;
        }
        setCursorLocalHasMouse(true);
    }
    lastPointerPos = QPointF(x, y);
    return false;
}

// Passes a ready-made map and skips _getMouseEvent, so the held-button state in lastButtons stays
// untouched.
std::optional<Json> InputModel::refreshMousePos()
{
    return handleMouse({0, QStringLiteral("mousemove")}, lastPointerPos, {.edgeScroll = useEdgeScroll()});
}

void InputModel::tryMoveEdgeOnExit(QPointF position)
{
    handleMouse({0, QStringLiteral("mousemove")}, position, {.onExit = true});
}

QCoro::Task<> InputModel::sendMouse(QString type, MouseButtons button)
{
    // Also after the wait for an earlier message (a tap's down): a closed session sends nothing more.
    if (const auto ffi = bundle(); !ffi || ffi->closed())
        co_return;
    if (!keyboardPerm() || isViewCamera())
        co_return;
    TavrixImpl* bindings = core();
    if (!bindings)
        co_return;
    Json message{{"type", type.toStdString()}, {"buttons", mouseButtonText(button).toStdString()}};
    modify(message);
    co_await bindings->sessionSendMouse(m_sessionId, QString::fromStdString(message.dump()));
}

// Waits for the down to finish before sending the up, which keeps their order.
QCoro::Task<> InputModel::tap(MouseButtons button)
{
    // Held in the coroutine's own frame, because this model may be destroyed with its parent
    // during the wait; no member may be read before the check below.
    std::weak_ptr<FFI> parent = m_parent;
    co_await sendMouse(QStringLiteral("down"), button);
    if (parent.expired())
        co_return;
    co_await sendMouse(QStringLiteral("up"), button);
}

QCoro::Task<> InputModel::tapDown(MouseButtons button)
{
    co_await sendMouse(QStringLiteral("down"), button);
}

QCoro::Task<> InputModel::tapUp(MouseButtons button)
{
    co_await sendMouse(QStringLiteral("up"), button);
}

/*
 * Reduces one Qt pointer event to its first point, its device kind, a button mask and a
 * PointerKind. The event type selects the case, and within the mouse and tablet cases the buttons
 * still held decide the kind, so a chord of several buttons reads as one contact from down to up.
 * No state is kept between events: each answer comes from the event alone.
 */
#include "native/pointer_adapter.h"

#include <QInputDevice>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

namespace {

PointerDeviceKind deviceKind(const QPointerEvent& event)
{
    const QPointingDevice* device = event.pointingDevice();
    // An event without a pointing device is treated as the mouse.
    if (!device)
        return PointerDeviceKind::mouse;
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
    case QInputDevice::DeviceType::TouchPad:
        return PointerDeviceKind::mouse;
    case QInputDevice::DeviceType::TouchScreen:
        return PointerDeviceKind::touch;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
        return PointerDeviceKind::stylus;
    default:
        return PointerDeviceKind::other;
    }
}

// The bits of Qt's buttons are those of the messages for these five.
int buttonBits(Qt::MouseButtons buttons)
{
    return static_cast<int>(
        buttons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton | Qt::BackButton | Qt::ForwardButton));
}

} // namespace

std::optional<PointerEventInfo> PointerAdapter::adapt(const QPointerEvent& event)
{
    if (event.pointCount() == 0)
        return std::nullopt;
    // Only the first point is read, so further fingers of a touch do not appear in the result.
    const QEventPoint& point = event.points().first();
    PointerEventInfo info;
    info.windowPosition = point.scenePosition();
    info.localPosition = point.position();
    info.device = deviceKind(event);

    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // the second press of a double click
    case QEvent::TabletPress: {
        const auto& single = static_cast<const QSinglePointEvent&>(event);
        info.buttons = buttonBits(single.buttons());
        // A press is a down only when the pressed button is the only one held. Left alone gives 1
        // against 1, a down; right pressed while left is held gives 3 against 2, a move.
        info.kind = info.buttons == buttonBits(single.button()) ? PointerKind::down : PointerKind::move;
        return info;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease: {
        const auto& single = static_cast<const QSinglePointEvent&>(event);
        info.buttons = buttonBits(single.buttons());
        // On a release buttons() no longer contains the released button. With left and right held,
        // releasing right leaves 1, a move; releasing left after that leaves 0, the up.
        info.kind = info.buttons == 0 ? PointerKind::up : PointerKind::move;
        return info;
    }
    case QEvent::MouseMove:
    case QEvent::TabletMove: {
        const auto& single = static_cast<const QSinglePointEvent&>(event);
        info.buttons = buttonBits(single.buttons());
        info.kind = info.buttons == 0 ? PointerKind::hover : PointerKind::move;
        return info;
    }
    case QEvent::TouchBegin:
        info.kind = PointerKind::down;
        // A touch has no buttons, so contact is reported as the left button's bit; end and cancel
        // keep the default 0.
        info.buttons = 1;
        return info;
    case QEvent::TouchUpdate:
        info.kind = PointerKind::move;
        info.buttons = 1;
        return info;
    case QEvent::TouchEnd:
        info.kind = PointerKind::up;
        return info;
    case QEvent::TouchCancel:
        info.kind = PointerKind::cancel;
        return info;
    default:
        return std::nullopt;
    }
}

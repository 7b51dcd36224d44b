/*
 * Feeds hand-made Qt mouse and touch events to PointerAdapter::adapt and checks the kind, button
 * bits, device and positions it gives back. mouse() builds an event whose local and scene
 * positions differ, the local adapt() unwraps the optional result, and the tests compare fields.
 * The button sequence and the choice between touch and mouse are covered separately.
 */
#include "native/pointer_adapter.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include <gtest/gtest.h>

namespace {

QMouseEvent mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF local = {5, 6},
                  QPointF scene = {15, 36},
                  const QPointingDevice* device = QPointingDevice::primaryPointingDevice())
{
    return QMouseEvent(type, local, scene, scene, button, buttons, Qt::NoModifier, device);
}

PointerEventInfo adapt(const QPointerEvent& event)
{
    // A refused event is recorded as a failure, and value_or then hands back a default record, so
    // the caller's checks still run instead of reading an empty optional.
    const auto info = PointerAdapter::adapt(event);
    EXPECT_TRUE(info);
    return info.value_or(PointerEventInfo{});
}

TEST(PointerAdapter, OnlyTheFirstPressIsADownAndTheLastReleaseAnUp)
{
    // button is the one that changed, buttons the set held after the event. Pressing right while
    // left is held gives 1 | 2 = 3 and counts as a move; only the release that leaves no button is
    // an up.
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        PointerKind kind;
        int bits;
    } steps[] = {
        {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, PointerKind::hover, 0},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, PointerKind::down, 1},
        {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, PointerKind::move, 1},
        {QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, PointerKind::move, 3},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, PointerKind::move, 2},
        {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, PointerKind::up, 0},
        {QEvent::MouseButtonDblClick, Qt::BackButton, Qt::BackButton, PointerKind::down, 8},
        {QEvent::MouseButtonPress, Qt::ForwardButton, Qt::ForwardButton, PointerKind::down, 16},
        {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, PointerKind::down, 4},
    };
    for (const auto& step : steps) {
        const PointerEventInfo info = adapt(mouse(step.type, step.button, step.buttons));
        EXPECT_EQ(info.kind, step.kind) << step.type << " " << step.bits;
        EXPECT_EQ(info.buttons, step.bits);
        EXPECT_EQ(info.device, PointerDeviceKind::mouse);
        EXPECT_EQ(info.windowPosition, QPointF(15, 36));
        EXPECT_EQ(info.localPosition, QPointF(5, 6));
    }
}

TEST(PointerAdapter, TouchAndMouseEventsMadeFromTouchCountAsTouch)
{
    const QPointingDevice screen("test touch screen", 42, QInputDevice::DeviceType::TouchScreen,
                                 QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5,
                                 0);
    // The event class is a mouse event here; the device it names decides the kind.
    EXPECT_EQ(adapt(mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 2}, {3, 4}, &screen))
                  .device,
              PointerDeviceKind::touch);

    // The scene position comes before the global one, so (7, 8) is expected and not (70, 80).
    QEventPoint point(1, QEventPoint::Pressed, QPointF(7, 8), QPointF(70, 80));
    const QTouchEvent begin(QEvent::TouchBegin, &screen, Qt::NoModifier, {point});
    const PointerEventInfo info = adapt(begin);
    EXPECT_EQ(info.kind, PointerKind::down);
    EXPECT_EQ(info.device, PointerDeviceKind::touch);
    EXPECT_EQ(info.windowPosition, QPointF(7, 8));
}

} // namespace

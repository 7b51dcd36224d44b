// One pointer event as the input model sees it.
#pragma once

#include <QPointF>
#include <QString>

enum class PointerKind { down, move, up, hover, cancel };
enum class PointerDeviceKind { mouse, touch, stylus, other };

struct PointerEventInfo {
    PointerKind kind = PointerKind::hover;
    QPointF windowPosition; // logical pixels from the window's top-left corner
    QPointF localPosition;  // logical pixels from the receiving region's top-left corner
    PointerDeviceKind device = PointerDeviceKind::mouse;
    int buttons = 0; // left 1, right 2, middle 4, back 8, forward 16

    bool operator==(const PointerEventInfo&) const = default;
};

inline QString pointerDeviceKindName(PointerDeviceKind kind)
{
    switch (kind) {
    case PointerDeviceKind::mouse:
        return QStringLiteral("mouse");
    case PointerDeviceKind::touch:
        return QStringLiteral("touch");
    case PointerDeviceKind::stylus:
        return QStringLiteral("stylus");
    case PointerDeviceKind::other:
        break;
    }
    return QStringLiteral("unknown");
}

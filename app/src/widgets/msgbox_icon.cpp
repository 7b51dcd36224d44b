/*
 * Turns a type word into a small icon widget: the message box rules give a kind and a colour, and
 * QPainter draws the kind without an image file. The coordinates of the marks are fixed for a 50
 * unit square, so changing kIconSize alone would resize the ring but not the marks within it.
 */
#include "widgets/msgbox_icon.h"

#include "common/message_box_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kIconSize = 50;
constexpr int kGapRight = 16;

QPixmap drawIcon(MsgBoxIcon kind, QColor colour)
{
    // The pixmap holds 100 by 100 real pixels but is drawn in 50 by 50 units, which keeps it sharp
    // on high density screens.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs from 4 to 46; the 4 wide pen adds 2 on either side, so the ring covers 2 to 48 and is
    // not clipped.
    const QRectF box(4, 4, kIconSize - 8, kIconSize - 8);
    QPen pen(colour, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (kind) {
    case MsgBoxIcon::Cancel:
        p.drawEllipse(box);
        p.drawLine(QPointF(17, 17), QPointF(33, 33));
        p.drawLine(QPointF(33, 17), QPointF(17, 33));
        break;
    case MsgBoxIcon::Success:
        p.drawEllipse(box);
        p.drawPolyline(QPolygonF{QPointF(15, 26), QPointF(22, 33), QPointF(35, 18)});
        break;
    case MsgBoxIcon::Info:
        p.drawEllipse(box);
        p.drawLine(QPointF(25, 23), QPointF(25, 35));
        // Set after the ring is drawn, or the ring would be filled and hide the stem.
        p.setBrush(colour);
        p.drawEllipse(QPointF(25, 15), 1.5, 1.5);
        break;
    case MsgBoxIcon::Hourglass: {
        p.drawLine(QPointF(13, 6), QPointF(37, 6));
        p.drawLine(QPointF(13, 44), QPointF(37, 44));
        // One path that passes the centre twice, which makes two triangles meeting at 25, 25.
        QPainterPath glass;
        glass.moveTo(16, 6);
        glass.lineTo(34, 6);
        glass.lineTo(25, 25);
        glass.lineTo(34, 44);
        glass.lineTo(16, 44);
        glass.lineTo(25, 25);
        glass.closeSubpath();
        p.drawPath(glass);
        break;
    }
    case MsgBoxIcon::Shield: {
        QPainterPath shield;
        shield.moveTo(25, 4);
        shield.lineTo(42, 10);
        shield.cubicTo(42, 30, 34, 40, 25, 46);
        shield.cubicTo(16, 40, 8, 30, 8, 10);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawLine(QPointF(25, 14), QPointF(25, 36));
        break;
    }
    case MsgBoxIcon::None:
        break;
    }
    return pixmap;
}

} // namespace

QWidget* msgboxIcon(const QString& type)
{
    const MsgBoxIcon kind = msgboxIconKind(type);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("msgboxIcon"));
    holder->setProperty("iconKind", int(kind));
    // A holder is returned even without an icon, so the caller can add it to a layout without a
    // null test.
    if (kind == MsgBoxIcon::None) {
        holder->setFixedSize(0, 0);
        return holder;
    }
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, kGapRight, 0);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("msgboxIconImage"));
    icon->setPixmap(drawIcon(kind, QColor::fromRgba(msgboxColor(type))));
    icon->setFixedWidth(kIconSize);
    row->addWidget(icon, 0, Qt::AlignTop);
    return holder;
}

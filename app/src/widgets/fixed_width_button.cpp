/*
 * Draws a fixed-width rounded button by hand and picks its label size once, at construction. Mouse
 * events set two observables, hovered and pressed, whose listeners request a repaint; painting
 * then reads both to choose the colours.
 */
#include "widgets/fixed_width_button.h"

#include "common/dialog_services.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kMargin = 8;
constexpr int kLabelSide = 12;
constexpr qreal kRadius = 10;
constexpr QRgb kPressedBlue = 0xFF0071FF;
constexpr QRgb kHoverGrey = 0xFF999999;

} // namespace

FixedWidthButton::FixedWidthButton(DialogServices& services, std::function<void()> onTap,
                                   const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(services.translate(label));
    setCursor(Qt::PointingHandCursor);
    setFixedWidth(kWidth);
    // The room for text is 150 - 16 - 24 = 110. Sizes are tried from 20 down to 12 in steps of
    // 0.5, and the first that fits is kept. If none fits, the font stays at 12 and the label is
    // wider than its room.
    const qreal room = kWidth - 2 * kMargin - 2 * kLabelSide;
    m_labelFont = font();
    for (qreal size = kLabelSize; size >= kMinLabelSize; size -= 0.5) {
        m_labelFont.setPointSizeF(size);
        if (QFontMetricsF(m_labelFont).horizontalAdvance(text()) <= room)
            break;
    }
    connect(this, &QAbstractButton::clicked, this, [onTap] {
        if (onTap)
            onTap();
    });
    m_hovered.listen([this](const bool&) { update(); });
    m_pressed.listen([this](const bool&) { update(); });
}

// Pressed wins over hovered, since the pointer is normally over the button while it is being
// pressed.
QColor FixedWidthButton::borderColour() const
{
    if (m_pressed.value())
        return QColor::fromRgba(kPressedBlue);
    return m_hovered.value() ? QColor::fromRgba(kHoverGrey) : QColor(Qt::white);
}

QSize FixedWidthButton::sizeHint() const
{
    return {kWidth, int(QFontMetricsF(m_labelFont).height()) + 2 * kMargin + 12};
}

void FixedWidthButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    painter.setPen(QPen(borderColour(), 1));
    painter.setBrush(m_pressed.value() ? QColor::fromRgba(kPressedBlue) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, kRadius, kRadius);
    painter.setPen(Qt::white);
    painter.setFont(m_labelFont);
    painter.drawText(box.adjusted(kLabelSide, 0, -kLabelSide, 0), Qt::AlignCenter | Qt::TextSingleLine,
                     text());
}

void FixedWidthButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered.set(true);
}

void FixedWidthButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered.set(false);
}

void FixedWidthButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed.set(true);
    QAbstractButton::mousePressEvent(event);
}

void FixedWidthButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits clicked, and so runs onTap, inside its release handler. Clearing the
    // state first means onTap sees the button released, and no member is touched after it.
    m_pressed.set(false);
    QAbstractButton::mouseReleaseEvent(event);
}

/*
 * Paints an icon that makes a full turn on each click and keeps turning while an observed flag is
 * true. Clicks, the flag turning true and the end of a turn under a true flag all lead to
 * addTurn(), which restarts one animation; its values set the angle that paintEvent() draws.
 */
#include "widgets/refresh_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

RefreshWidget::RefreshWidget(std::function<void()> onPressed, QPixmap child, Observable<bool>& spinning,
                             QWidget* parent)
    : QWidget(parent), m_onPressed(std::move(onPressed)), m_child(std::move(child)), m_spinning(spinning)
{
    setAttribute(Qt::WA_Hover);
    m_rotation.setDuration(kTurnMs);
    connect(&m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
    connect(&m_rotation, &QVariantAnimation::finished, this, [this] {
        // Keeps turning while spinning is true.
        if (m_spinning.value())
            addTurn();
    });
    // The listener stays with the flag, which outlives the button, so it checks that the button
    // still exists.
    const QPointer<RefreshWidget> self(this);
    m_spinning.listen([self](bool spinning) {
        if (self && spinning)
            self->addTurn();
    });
}

QSize RefreshWidget::sizeHint() const
{
    // Leaves 4 pixels around the icon for the hover background.
    return m_child.deviceIndependentSize().toSize() + QSize(8, 8);
}

// The target is absolute, not relative to the current angle, so an interrupted turn still ends
// upright. A second click at 90 degrees runs from 90 to 720 in the same 200 ms, which looks
// faster.
void RefreshWidget::addTurn()
{
    m_turns += 1;
    m_rotation.stop();
    m_rotation.setStartValue(m_angle);
    m_rotation.setEndValue(m_turns * 360.0);
    m_rotation.start();
}

void RefreshWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Midlight));
        painter.drawRoundedRect(rect(), kHoverRadius, kHoverRadius);
    }
    // The origin moves to the centre before rotating so that the icon turns about its middle; the
    // hover background is already painted and stays still.
    painter.translate(rect().center());
    painter.rotate(m_angle);
    const QSizeF size = m_child.deviceIndependentSize();
    painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), m_child);
}

void RefreshWidget::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void RefreshWidget::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void RefreshWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    addTurn();
    // A copy is called because the callback may destroy this button, and the function must survive
    // its own call.
    const auto onPressed = m_onPressed;
    if (onPressed)
        onPressed();
}

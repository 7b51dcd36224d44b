/*
 * Paints a snapshot of a hidden child at the current angle. A release inside the widget aims the
 * animation at the next full turn; each step stores `m_angle` and requests a repaint, which
 * `paintEvent` draws.
 */
#include "widgets/animated_rotation_widget.h"

#include <QMouseEvent>
#include <QPainter>

AnimatedRotationWidget::AnimatedRotationWidget(std::function<void()> onPressed, QWidget* child,
                                               std::function<void(bool)> onHover, QWidget* parent)
    : QWidget(parent), m_child(child), m_onPressed(std::move(onPressed)), m_onHover(std::move(onHover))
{
    setCursor(Qt::PointingHandCursor);
    if (m_child) {
        m_child->setParent(this);
        m_child->hide();
        m_child->adjustSize();
    }
    m_animation.setDuration(int(kTurnDuration.count()));
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

QSize AnimatedRotationWidget::sizeHint() const
{
    return m_child ? m_child->sizeHint() : QSize(24, 24);
}

void AnimatedRotationWidget::paintEvent(QPaintEvent*)
{
    if (!m_child)
        return;
    m_child->resize(size());
    const QPixmap picture = m_child->grab();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rotation is about the origin, so the origin moves to the middle first and the picture is
    // drawn half its size back.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    painter.drawPixmap(QPointF(-width() / 2.0, -height() / 2.0), picture);
}

void AnimatedRotationWidget::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press brings the release here even when the pointer has left, hence the `rect`
    // check there.
    event->accept();
}

void AnimatedRotationWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!rect().contains(event->position().toPoint()))
        return;
    m_animation.stop();
    // Starting at the angle on show avoids a jump: a second click at 200 degrees turns from 200 to
    // 720.
    m_animation.setStartValue(m_angle);
    m_turns += 1;
    m_animation.setEndValue(m_turns * 360.0);
    m_animation.start();
    if (m_onPressed)
        m_onPressed();
}

void AnimatedRotationWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_onHover)
        m_onHover(true);
}

void AnimatedRotationWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_onHover)
        m_onHover(false);
}

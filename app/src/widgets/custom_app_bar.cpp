/*
 * A fixed-height bar that turns a mouse drag into a stream of movement deltas for its callback. A
 * press records the position, each move reports the step since the last one, and the release ends
 * the drag.
 */
#include "widgets/custom_app_bar.h"

#include <QMouseEvent>
#include <QVBoxLayout>

CustomAppBar::CustomAppBar(std::function<void(QPointF)> onPanUpdate, QWidget* content, QWidget* parent)
    : QWidget(parent), m_onPanUpdate(std::move(onPanUpdate))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

QSize CustomAppBar::sizeHint() const
{
    return {parentWidget() ? parentWidget()->width() : QWidget::sizeHint().width(), kHeight};
}

void CustomAppBar::mousePressEvent(QMouseEvent* event)
{
    m_last = event->globalPosition();
    event->accept();
}

void CustomAppBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_last)
        return;
    // Global coordinates stay correct if the callback moves the window under the pointer.
    // Positions 100, 104, 109 report 4, then 5.
    const QPointF now = event->globalPosition();
    const QPointF delta = now - *m_last;
    m_last = now;
    if (m_onPanUpdate && !delta.isNull())
        m_onPanUpdate(delta);
    event->accept();
}

void CustomAppBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_last.reset();
    event->accept();
}

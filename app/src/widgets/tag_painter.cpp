/*
 * Draws the dots leftwards from the given corner, each later one over its right-hand neighbour,
 * and leaves the painter's state as it was.
 */
#include "widgets/tag_painter.h"

#include <QPainter>

void TagPainter::paint(QPainter& painter, QPointF topRight) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double step = m_radius * 1.2; // the dots overlap
    for (int i = 0; i < m_colours.size(); ++i) {
        // With radius 5 the step is 6, so centres lie 5, 11 and 17 left of the corner.
        const QPointF centre(topRight.x() - m_radius - i * step, topRight.y() + m_radius);
        painter.setPen(QPen(Qt::white, 0.8));
        painter.setBrush(m_colours[i]);
        painter.drawEllipse(centre, m_radius, m_radius);
    }
    painter.restore();
}

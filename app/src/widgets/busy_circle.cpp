/*
 * Draws a 270 degree arc that a timer turns by 6 degrees every 16 ms, about one turn a second (60
 * steps, 960 ms).
 */
#include "widgets/busy_circle.h"

#include <QPainter>

namespace {

constexpr int kFrameMs = 16;
constexpr int kStepDegrees = 6;
constexpr int kArcDegrees = 270;
constexpr qreal kStroke = 4;

} // namespace

BusyCircle::BusyCircle(int size, QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour)
{
    setFixedSize(size, size);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
    m_timer.start();
}

void BusyCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colour, kStroke, Qt::SolidLine, Qt::RoundCap));
    // Inset by the stroke width, so the thick line is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(kStroke, kStroke, -kStroke, -kStroke);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // arc turn clockwise.
    painter.drawArc(box, -m_angle * 16, kArcDegrees * 16);
}

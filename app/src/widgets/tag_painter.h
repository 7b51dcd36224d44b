// A row of overlapping colour dots, one per tag, painted from right to left.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

class QPainter;

class TagPainter {
public:
    TagPainter(QList<QColor> colours, double radius) : m_colours(std::move(colours)), m_radius(radius) {}
    // The rightmost dot's right edge sits at `topRight`.
    void paint(QPainter& painter, QPointF topRight) const;

private:
    QList<QColor> m_colours;
    double m_radius;
};

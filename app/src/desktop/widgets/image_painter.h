// Draws one image at an offset and a scale: the peer's frame and the remote cursor.
#pragma once

#include <QImage>
#include <QSizeF>

class QPainter;

struct ImagePainter {
    enum class FilterQuality { none, medium, high };

    const QImage* image = nullptr; // not owned; nothing is drawn without one
    double x = 0;                  // the offset in the scaled space
    double y = 0;
    double scale = 1;

    // None within a thousandth of 1, high above 10, medium otherwise. Qt has one smooth filter,
    // which serves both medium and high.
    static FilterQuality filterQuality(double scale);

    // Scales the surface and draws the image at the integer parts (toward zero) of the offset.
    void paint(QPainter& painter, QSizeF size) const;
};

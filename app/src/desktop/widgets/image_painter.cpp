/*
 * Draws an image through a scaled painter, choosing smoothing by how far the scale is from 1.
 */
#include "desktop/widgets/image_painter.h"

#include <QPainter>

#include <cmath>

ImagePainter::FilterQuality ImagePainter::filterQuality(double scale)
{
    if (std::abs(scale - 1) <= 0.001)
        return FilterQuality::none;
    return scale > 10 ? FilterQuality::high : FilterQuality::medium;
}

void ImagePainter::paint(QPainter& painter, QSizeF /*size*/) const
{
    if (!image || std::isnan(x) || std::isnan(y) || image->isNull())
        return;
    // Saving and restoring keeps the scale and the render hint from reaching whatever the caller
    // draws next.
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filterQuality(scale) != FilterQuality::none);
    painter.drawImage(QPointF(std::trunc(x), std::trunc(y)), *image);
    painter.restore();
}

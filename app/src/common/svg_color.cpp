/*
 * Renders an SVG into a pixmap and can repaint it in a single colour. The filter works on the
 * finished pixels, so the picture's own colours don't matter, only its alpha.
 */
#include "common/svg_color.h"

#include <QPainter>
#include <QSvgRenderer>

void SvgColorFilter::apply(QPixmap& pixmap) const
{
    QPainter painter(&pixmap);
    // Source-in keeps the alpha already there, so smoothed edges stay smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
}

std::optional<SvgColorFilter> svgColor(const std::optional<QColor>& color)
{
    if (!color)
        return std::nullopt;
    return SvgColorFilter{*color};
}

QPixmap renderSvg(const QString& path, QSize size, const std::optional<SvgColorFilter>& filter,
                  double devicePixelRatio)
{
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    if (filter)
        filter->apply(pixmap);
    // Set last, so that rendering and filling both work in plain device pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

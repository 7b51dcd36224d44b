// Single-colour vector icons: the colour filter and the rendering that applies it.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

// Paints a picture in one colour wherever it is opaque (source-in).
struct SvgColorFilter {
    QColor color;
    void apply(QPixmap& pixmap) const;
};

// No colour, no filter.
std::optional<SvgColorFilter> svgColor(const std::optional<QColor>& color);

// The SVG at `path` rendered at `size` (device pixels scaled by `devicePixelRatio`), filtered when asked.
// An unreadable picture gives a transparent pixmap.
QPixmap renderSvg(const QString& path, QSize size, const std::optional<SvgColorFilter>& filter = std::nullopt,
                  double devicePixelRatio = 1.0);

/*
 * Picks the display area closest to a point and then shifts a menu's frame to fit an area, using
 * only the arguments it is given.
 */
#include "common/menu_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double distance(QPointF point, const QRect& area)
{
    // QRect::right() is left + width - 1, hence the + 1 to reach the real edge.
    const double dx = std::max({double(area.left()) - point.x(), 0.0, point.x() - double(area.right() + 1)});
    const double dy = std::max({double(area.top()) - point.y(), 0.0, point.y() - double(area.bottom() + 1)});
    return std::hypot(dx, dy);
}

} // namespace

QRect nearestArea(QPointF centre, const QList<QRect>& areas)
{
    QRect best = areas.value(0);
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRect& area : areas) {
        // The strict comparison keeps the earlier area on a tie.
        if (const double d = distance(centre, area); d < bestDistance) {
            bestDistance = d;
            best = area;
        }
    }
    return best;
}

QRect placePopupMenu(QPoint topLeft, QSize size, const QRect& area)
{
    int x = topLeft.x();
    int y = topLeft.y();
    if (x + size.width() > area.x() + area.width())
        x = area.x() + area.width() - size.width();
    if (y + size.height() > area.y() + area.height())
        y = area.y() + area.height() - size.height();
    // Done last so that a menu larger than the area keeps its left and top edges visible and
    // overflows right or down.
    x = std::max(x, area.x());
    y = std::max(y, area.y());
    return {QPoint(x, y), size};
}

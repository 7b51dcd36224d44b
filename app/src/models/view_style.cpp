/*
 * Derives the scale of a view style and compares styles with their sizes rounded, the hash using
 * the same rounding as equality so that equal styles hash alike.
 */
#include "models/view_style.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

int64_t ViewStyle::_double2Int(double value)
{
    // Rounds to the nearest step: 0.004 becomes 0 and 0.006 becomes 1.
    return std::llround(value * 100);
}

double ViewStyle::scale() const
{
    if (style != QLatin1String("adaptive"))
        return 1;
    if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0)
        return 1;
    // The tighter side decides: a 1920x1080 display in a 960x720 view gives min(0.5, 0.667) = 0.5.
    return std::min(width / displayWidth, height / displayHeight);
}

std::size_t ViewStyle::hash() const
{
    return qHashMulti(0, style, _double2Int(width), _double2Int(height), displayWidth, displayHeight);
}

bool ViewStyle::operator==(const ViewStyle& other) const
{
    return style == other.style && _double2Int(width) == _double2Int(other.width) &&
           _double2Int(height) == _double2Int(other.height) && displayWidth == other.displayWidth &&
           displayHeight == other.displayHeight;
}

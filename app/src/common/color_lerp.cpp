/*
 * Blends two colours by mixing each channel, alpha included, on its own.
 */
#include "common/color_lerp.h"

#include <algorithm>
#include <cmath>

namespace {

int lerpChannel(int a, int b, double t)
{
    // A t past 1 can overshoot: 200 towards 250 at 1.5 gives 275, held at 255.
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

} // namespace

QColor lerpColor(const QColor& from, const QColor& to, double t)
{
    return QColor(lerpChannel(from.red(), to.red(), t), lerpChannel(from.green(), to.green(), t),
                  lerpChannel(from.blue(), to.blue(), t), lerpChannel(from.alpha(), to.alpha(), t));
}

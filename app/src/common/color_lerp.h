// Linear interpolation of two colours, channel by channel, as the theme animations use it.
#pragma once

#include <QColor>

QColor lerpColor(const QColor& from, const QColor& to, double t);

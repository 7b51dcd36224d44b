// Colours derived from texts: peer avatars, tags and user names.
#pragma once

#include <QColor>
#include <QList>
#include <QRgb>
#include <QString>

// A colour from the text's 31-multiplier hash; bit 15 is always clear.
QColor str2color(const QString& text, int alpha = 255);
// A palette colour named by the text or picked by its code-unit sum, avoiding `avoid` where possible.
QColor str2color2(const QString& text, const QList<QRgb>& avoid = {});

// Turns raw RGBA pixels (8 bits a channel, rows packed) into an image.
#pragma once

#include <QByteArray>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

// The largest raw image taken, 8192 x 8192 pixels: far beyond any cursor or screen, and a byte count
// that a row stride and Qt's image sizes hold.
inline constexpr qint64 kMaxRgbaBytes = qint64{256} << 20;

// 4 x width x height, multiplied without overflow; none for a side that is not positive or a count
// past kMaxRgbaBytes.
std::optional<qint64> rgbaByteCount(int width, int height);

// None on failure, which is printed with the step that failed.
QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray pixels, int width, int height);

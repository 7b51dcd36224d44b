// Turns raw RGBA pixels (8 bits a channel, rows packed) into an image.
#pragma once

#include <QByteArray>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

// None on failure, which is printed with the step that failed.
QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray pixels, int width, int height);

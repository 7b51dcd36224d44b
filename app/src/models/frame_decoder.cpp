/*
 * Checks a frame's byte count against its size, then copies the pixels into the image offered for
 * reuse or, failing that, into a new one.
 */
#include "models/frame_decoder.h"

#include "common/frame_copy.h"

#include <QDebug>

#include <limits>

std::optional<QImage> decodeFramePixels(std::span<const uint8_t> pixels, int width, int height,
                                        std::optional<QImage>* reuse)
{
    // Computed in 64 bits: 30000 x 20000 pixels need 2,400,000,000 bytes, too many for an int, and
    // are refused. The limit also keeps `width * 4` below in range.
    const qint64 expected = qint64(width) * qint64(height) * 4;
    if (width <= 0 || height <= 0 || expected > std::numeric_limits<int>::max() ||
        qint64(pixels.size()) != expected) {
        qWarning().noquote()
            << "ImageDescriptor.raw failed: " +
                   QStringLiteral("%1 bytes for %2 x %3 pixels").arg(pixels.size()).arg(width).arg(height);
        return std::nullopt;
    }
    // A shared image is left alone, as bits() would first duplicate it. `*reuse` is emptied only
    // on this path.
    if (reuse && *reuse && (*reuse)->isDetached() && (*reuse)->format() == QImage::Format_RGBA8888 &&
        (*reuse)->width() == width && (*reuse)->height() == height &&
        (*reuse)->bytesPerLine() == qsizetype(width) * 4) {
        QImage frame = std::move(**reuse);
        reuse->reset();
        copyFrameRows(frame.bits(), pixels.data(), size_t(width) * 4, size_t(width) * 4, size_t(height));
        return frame;
    }
    // A view over the core's memory, no copy yet.
    const QImage view(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888);
    if (view.isNull()) {
        qWarning().noquote() << "instantiateCodec failed: " + QStringLiteral("no image of that description");
        return std::nullopt;
    }
    // The deep copy ends the dependence on the caller's buffer.
    QImage frame = view.copy();
    if (frame.isNull()) {
        qWarning().noquote() << "getNextFrame failed: " + QStringLiteral("out of memory");
        return std::nullopt;
    }
    return frame;
}

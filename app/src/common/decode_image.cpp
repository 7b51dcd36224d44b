#include "common/decode_image.h"

#include <QDebug>

std::optional<qint64> rgbaByteCount(int width, int height)
{
    if (width <= 0 || height <= 0 || qint64(width) > kMaxRgbaBytes / 4 / height)
        return std::nullopt;
    return qint64(width) * height * 4;
}

QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray pixels, int width, int height)
{
    // The immutable buffer: a copy the caller can no longer change.
    const QByteArray buffer(pixels.constData(), pixels.size());
    if (buffer.size() != pixels.size())
        co_return std::nullopt;
    // The raw description: RGBA, rows packed.
    const std::optional<qint64> expected = rgbaByteCount(width, height);
    if (!expected || buffer.size() < *expected) {
        qWarning().noquote()
            << "ImageDescriptor.raw failed: " +
                   QStringLiteral("%1 bytes for %2 x %3 pixels").arg(buffer.size()).arg(width).arg(height);
        co_return std::nullopt;
    }
    const QImage view(reinterpret_cast<const uchar*>(buffer.constData()), width, height, width * 4,
                      QImage::Format_RGBA8888);
    if (view.isNull()) {
        qWarning().noquote() << "instantiateCodec failed: " + QStringLiteral("no image of that description");
        co_return std::nullopt;
    }
    // The frame owns its pixels; the buffer and the description go with this call.
    QImage frame = view.copy();
    if (frame.isNull()) {
        qWarning().noquote() << "getNextFrame failed: " + QStringLiteral("out of memory");
        co_return std::nullopt;
    }
    co_return frame;
}

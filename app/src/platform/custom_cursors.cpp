/*
 * Checks raw pixel bytes against their stated size and stores them as a QCursor under a key,
 * replacing an earlier cursor of that key.
 */
#include "platform/custom_cursors.h"

#include <QDebug>
#include <QImage>
#include <QPixmap>

bool CustomCursors::registerCursor(const QString& key, const QByteArray& bgra, int width, int height,
                                   int hotX, int hotY)
{
    // The match must be exact, since QImage reads the buffer by these sizes: 32 x 32 pixels need
    // 4096 bytes. Widening the width first makes the multiplication run in qsizetype rather than
    // int.
    if (width <= 0 || height <= 0 || bgra.size() != qsizetype(width) * height * 4) {
        qWarning().noquote() << "custom cursor" << key << "has" << bgra.size() << "bytes for" << width << "x"
                             << height << "pixels; not registered";
        return false;
    }
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_ARGB32 is B, G, R, A in memory only here");
    const QImage image(reinterpret_cast<const uchar*>(bgra.constData()), width, height, width * 4,
                       QImage::Format_ARGB32);
    // The image above only borrows the bytes: the pixmap copies them.
    m_cursors.insert(key, QCursor(QPixmap::fromImage(image), hotX, hotY));
    return true;
}

std::optional<QCursor> CustomCursors::cursor(const QString& key) const
{
    const auto it = m_cursors.constFind(key);
    if (it == m_cursors.constEnd())
        return std::nullopt;
    return *it;
}

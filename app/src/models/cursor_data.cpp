/*
 * Keeps a peer cursor's unscaled pixels and derives from them the BGRA bytes, hot spot and cache
 * key for a requested scale. The key's sizes depend on the current scale, so updateGetKey stores
 * the scale before it builds the key.
 */
#include "models/cursor_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int64_t CursorData::keyPart(double value)
{
    // Rounding at seven decimals lets scales that differ only by floating-point noise compare
    // equal: 0.5 and 0.50000001 both give 5000000.
    return std::llround(value * 10'000'000.0);
}

QByteArray CursorData::bgraOf(const QImage& rgba)
{
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray bytes(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (int y = 0; y < height; ++y) {
        const uchar* in = rgba.constScanLine(y);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return bytes;
}

CursorData::CursorData(QString peerId, QString id, QImage pixels, QByteArray bgra, double hotX, double hotY)
    : m_peerId(std::move(peerId)), m_id(std::move(id)), m_pixels(std::move(pixels)), m_data(std::move(bgra)),
      m_baseHotX(hotX), m_baseHotY(hotY), m_hotX(hotX), m_hotY(hotY), m_width(m_pixels.width()),
      m_height(m_pixels.height())
{
}

QString CursorData::key() const
{
    return QStringLiteral("%1_%2_%3_%4")
        .arg(m_peerId, m_id)
        .arg(keyPart(m_width * m_scale))
        .arg(keyPart(m_height * m_scale));
}

QString CursorData::updateGetKey(double scale)
{
    double s = scale;
    if (s != 1 && int(m_width * s) < kMinScaledSide)
        s = std::max(double(kMinScaledSide) / m_width, double(kMinScaledSide) / m_height);
    if (keyPart(m_scale) != keyPart(s)) {
        // A thin cursor must not lose a side: 32 x 1 at scale 0.5 would truncate to height 0, so 1
        // is kept.
        const int width = std::max(1, int(m_width * s));
        const int height = std::max(1, int(m_height * s));
        const QImage scaled = m_pixels.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_ARGB32);
        // Format_ARGB32 rows are B, G, R, A words, packed at 4 bytes a pixel.
        m_data = QByteArray(reinterpret_cast<const char*>(scaled.constBits()), scaled.sizeInBytes());
    }
    m_scale = s;
    // Computed from the base hot spot, so repeated scale changes do not multiply up.
    m_hotX = m_baseHotX * s;
    m_hotY = m_baseHotY * s;
    return key();
}

// One peer cursor image prepared for the system cursor: its pixels, its BGRA bytes at the scale last
// asked for, and its cache key.
#pragma once

#include "platform/cursor_cache.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// A value held by the cursor model through a shared pointer; UI thread only.
class CursorData final : public CursorImage {
public:
    // K(v): v x 10,000,000 rounded to the nearest integer; the key's size parts carry the scale so.
    static int64_t keyPart(double value);
    // Rows packed, from R, G, B, A to B, G, R, A bytes (Format_RGBA8888 to Format_ARGB32 here).
    static QByteArray bgraOf(const QImage& rgba);

    // `pixels` in Format_RGBA8888 (width x height at scale 1); `bgra` its bytes as B, G, R, A.
    CursorData(QString peerId, QString id, QImage pixels, QByteArray bgra, double hotX, double hotY);

    const QString& peerId() const { return m_peerId; }
    const QString& id() const { return m_id; }
    const QImage& pixels() const { return m_pixels; }
    double baseHotX() const { return m_baseHotX; }
    double baseHotY() const { return m_baseHotY; }
    QString key() const;

    // A shrunken cursor keeps at least 12 pixels on its longer side; the bytes are resized (area
    // averaging) only when the scale's key part changes.
    QString updateGetKey(double scale) override;
    const QByteArray& bgra() const override { return m_data; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    double scale() const override { return m_scale; }
    double hotX() const override { return m_hotX; }
    double hotY() const override { return m_hotY; }

    static constexpr int kMinScaledSide = 12;

private:
    QString m_peerId;
    QString m_id;
    QImage m_pixels;
    double m_scale = 1;
    QByteArray m_data;
    double m_baseHotX;
    double m_baseHotY;
    double m_hotX;
    double m_hotY;
    int m_width;
    int m_height;
};

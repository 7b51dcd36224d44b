// A cursor built into the program; the one there is, the forbidden cursor, is `preForbiddenCursor()`.
#pragma once

#include "models/cursor_data.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Immutable once made; made on the UI thread at first use.
class PredefinedCursor {
public:
    using HotSpotFor = std::function<double(int side)>;

    // Decodes the PNG; a PNG that does not decode leaves the cursor without data.
    PredefinedCursor(const QByteArray& png, QString id, HotSpotFor hotXFor = {}, HotSpotFor hotYFor = {});

    const QString& id() const { return m_id; }
    const std::optional<QImage>& decoded() const { return m_decoded; }
    // The image for painting (RGBA), or none.
    const std::optional<QImage>& image() const { return m_image; }
    // The system-cursor data at scale 1, or none. A copy is what callers scale.
    std::optional<CursorData> cursorData() const { return m_cursorData; }

private:
    QString m_id;
    std::optional<QImage> m_decoded;
    std::optional<QImage> m_image;
    std::optional<CursorData> m_cursorData;
};

// The forbidden cursor (id "-2", hot spot 0, 0, from app/assets/forbidden_cursor.png): one per process.
const PredefinedCursor& preForbiddenCursor();

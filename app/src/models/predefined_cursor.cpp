/*
 * Turns PNG bytes into a picture and the cursor data derived from it, in steps that return early,
 * so a failure leaves the later members empty. The shared forbidden cursor reads its PNG from the
 * assets and goes through the same constructor.
 */
#include "models/predefined_cursor.h"

#include "common/app_assets.h"

#include <QDebug>
#include <QFile>

PredefinedCursor::PredefinedCursor(const QByteArray& png, QString id, HotSpotFor hotXFor, HotSpotFor hotYFor)
    : m_id(std::move(id))
{
    QImage decoded;
    if (!decoded.loadFromData(png, "PNG") || decoded.isNull())
        return;
    // With another id the picture must already decode to RGBA8888; otherwise only `m_decoded` is
    // set.
    if (m_id == QLatin1String("-2"))
        decoded = decoded.convertToFormat(QImage::Format_RGBA8888);
    m_decoded = decoded;
    if (decoded.format() != QImage::Format_RGBA8888) {
        qDebug().noquote() << "decodeImageFromPixels failed, pre-defined cursor " + m_id;
        return;
    }
    m_image = decoded.copy();
    m_cursorData.emplace(QString(), m_id, decoded, CursorData::bgraOf(decoded),
                         hotXFor ? hotXFor(decoded.width()) : 0, hotYFor ? hotYFor(decoded.height()) : 0);
}

const PredefinedCursor& preForbiddenCursor()
{
    // Immutable, so one object serves every window of the process.
    static const PredefinedCursor cursor = [] {
        QFile file(assetPath(QStringLiteral("assets/forbidden_cursor.png")));
        QByteArray png;
        // On failure the array stays empty, nothing decodes, and the cursor carries only its id.
        if (file.open(QIODevice::ReadOnly))
            png = file.readAll();
        else
            qWarning().noquote() << "the forbidden cursor's picture is missing: " + file.fileName();
        return PredefinedCursor(png, QStringLiteral("-2"));
    }();
    return cursor;
}

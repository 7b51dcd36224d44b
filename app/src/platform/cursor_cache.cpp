/*
 * Turns a remote cursor image into a QCursor, registering its pixels with the platform only when
 * the model does not yet know the key for this scale.
 */
#include "platform/cursor_cache.h"

#include "common/checked_int.h"
#include "platform/custom_cursors.h"

#include <QDebug>

#include <cmath>

std::optional<QCursor> buildCursorOfCache(CustomCursors& platform, CursorKeySet& cursorModel,
                                          CursorImage* cursorData, double scale)
{
    if (!cursorData)
        return std::nullopt;
    // Comes before the other reads because it may rescale the image, and bgra() returns the pixels
    // of the current scale.
    const QString key = cursorData->updateGetKey(scale);
    if (!cursorModel.hasKey(key)) {
        // Read in range, but scaled since.
        const std::optional<int> hotX = intOfReal(cursorData->hotX());
        const std::optional<int> hotY = intOfReal(cursorData->hotY());
        if (!hotX || !hotY) {
            qInfo().noquote()
                << QStringLiteral("Custom cursor %1 not registered: its hot spot is out of range").arg(key);
            return std::nullopt;
        }
        qInfo().noquote()
            << QStringLiteral("Register custom cursor with key %1 (%2,%3)").arg(key).arg(*hotX).arg(*hotY);
        // Rounded down to whole pixels: a width of 33 at scale 1.5 gives 49. registerCursor()
        // refuses a size that does not match the byte count.
        const int width = static_cast<int>(std::floor(cursorData->width() * cursorData->scale()));
        const int height = static_cast<int>(std::floor(cursorData->height() * cursorData->scale()));
        if (!platform.registerCursor(key, cursorData->bgra(), width, height, *hotX, *hotY))
            return std::nullopt;
        // Recorded only after success, so a refused image is tried again next time.
        cursorModel.addKey(key);
    }
    if (auto cursor = platform.cursor(key))
        return cursor;
    return std::nullopt;
}

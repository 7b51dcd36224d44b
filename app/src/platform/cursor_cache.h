// The mouse cursor for a peer's cursor image, registered once per cache key.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QString>

#include <optional>

class CustomCursors;

// What the cursor cache needs of a session's cursor model: the keys it registered.
class CursorKeySet {
public:
    virtual ~CursorKeySet() = default;
    virtual bool hasKey(const QString& key) const = 0;
    virtual void addKey(const QString& key) = 0;
};

// What it needs of one remote cursor image.
class CursorImage {
public:
    virtual ~CursorImage() = default;
    // Rescales the image when the scale changed; "<peer id>_<cursor id>_<width>_<height>".
    virtual QString updateGetKey(double scale) = 0;
    // The pixels at the current scale: B, G, R, A bytes, rows packed.
    virtual const QByteArray& bgra() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double scale() const = 0;
    virtual double hotX() const = 0;
    virtual double hotY() const = 0;
};

// None: the deferring cursor (the parent's cursor applies), for no data or an image that cannot be
// registered.
std::optional<QCursor> buildCursorOfCache(CustomCursors& platform, CursorKeySet& cursorModel,
                                          CursorImage* cursorData, double scale);

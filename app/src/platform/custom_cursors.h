// The platform's custom-cursor facility: Qt cursors made from B, G, R, A pixel bytes (the memory order
// of QImage::Format_ARGB32 here), registered by name.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QString>

#include <optional>

// One per window instance, so one window's deletions never reach another's cursors; UI thread only.
class CustomCursors {
public:
    // False (and nothing registered) when the bytes do not hold width x height BGRA pixels.
    bool registerCursor(const QString& key, const QByteArray& bgra, int width, int height, int hotX,
                        int hotY);
    // False when nothing was registered under the key.
    bool deleteCursor(const QString& key) { return m_cursors.remove(key); }
    std::optional<QCursor> cursor(const QString& key) const;
    bool contains(const QString& key) const { return m_cursors.contains(key); }
    int count() const { return m_cursors.size(); }

private:
    QHash<QString, QCursor> m_cursors;
};

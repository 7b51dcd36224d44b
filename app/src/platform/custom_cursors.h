// The platform's custom-cursor facility: Qt cursors made from RGBA images, registered by name.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QString>

#include <optional>

// One per window instance; UI thread only.
class CustomCursors {
public:
    // False (and nothing registered) when the bytes do not hold width x height RGBA pixels.
    bool registerCursor(const QString& key, const QByteArray& rgba, int width, int height, int hotX,
                        int hotY);
    std::optional<QCursor> cursor(const QString& key) const;
    bool contains(const QString& key) const { return m_cursors.contains(key); }
    int count() const { return m_cursors.size(); }

private:
    QHash<QString, QCursor> m_cursors;
};

// What the remote toolbar remembers for the whole window: the time of its last privacy-mode switch
// and the connections whose Wayland keyboard prompt was suppressed.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

// One per window, in its object registry (found by type); UI thread only.
class RemoteToolbarMemory {
public:
    // One hour before the program's start until the first switch.
    QDateTime togglePrivacyModeTime = QDateTime::currentDateTimeUtc().addSecs(-3600);

    void suppressWaylandKeyboardPrompt(const QString& sessionId)
    {
        m_waylandPromptSuppressed.insert(sessionId);
    }
    bool isWaylandKeyboardPromptSuppressed(const QString& sessionId) const
    {
        return m_waylandPromptSuppressed.contains(sessionId);
    }
    void clearWaylandKeyboardPromptSuppressedForConnection(const QString& sessionId)
    {
        m_waylandPromptSuppressed.remove(sessionId);
    }

private:
    QSet<QString> m_waylandPromptSuppressed;
};

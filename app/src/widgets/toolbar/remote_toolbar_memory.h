// What the remote toolbar remembers for the whole window: the time of its last privacy-mode switch,
// the connections whose Wayland keyboard prompt was suppressed and the docking of each session.
#pragma once

#include "widgets/toolbar/toolbar_geometry.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// A session's last applied toolbar position.
struct ToolbarDockingOptions {
    ToolbarEdge edge = ToolbarEdge::top;
    double fraction = 0.5;
    bool allowMultiEdgeDock = false; // the option's value when the entry was written
};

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

    // Entries are kept for the window's life.
    void cacheToolbarDockingOptions(ToolbarEdge edge, bool allowMultiEdgeDock, const QString& sessionId,
                                    double fraction)
    {
        m_docking.insert(sessionId, ToolbarDockingOptions{edge, fraction, allowMultiEdgeDock});
    }
    std::optional<ToolbarDockingOptions> cachedToolbarDockingOptions(const QString& sessionId) const
    {
        const auto it = m_docking.constFind(sessionId);
        return it == m_docking.constEnd() ? std::nullopt : std::optional(*it);
    }

private:
    QSet<QString> m_waylandPromptSuppressed;
    QHash<QString, ToolbarDockingOptions> m_docking;
};

// Whether the disposal of a peer's remote page closes the core session, for the whole window.
#pragma once

#include <QMap>
#include <QString>

// In the window's object registry (found by type); UI thread only. An entry false keeps the core
// session at that peer's next page disposal (the tab went to another window); none means close.
struct CloseSessionOnDispose {
    QMap<QString, bool> entries;

    // The entry for the peer, removed; true when there was none.
    bool take(const QString& peerId)
    {
        const auto it = entries.find(peerId);
        if (it == entries.end())
            return true;
        const bool close = *it;
        entries.erase(it);
        return close;
    }
};

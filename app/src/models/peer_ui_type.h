// The card layouts of the peer lists, in their stored index order.
#pragma once

#include <QString>

enum class PeerUiType { grid, tile, list };

inline QString peerUiTypeText(PeerUiType type)
{
    switch (type) {
    case PeerUiType::grid:
        return QStringLiteral("PeerUiType.grid");
    case PeerUiType::tile:
        return QStringLiteral("PeerUiType.tile");
    case PeerUiType::list:
        break;
    }
    return QStringLiteral("PeerUiType.list");
}

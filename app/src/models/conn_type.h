// The kind of a session. The order is the core's: peerGetSessionsCount counts by the index.
#pragma once

enum class ConnType { defaultConn, fileTransfer, portForward, rdp, terminal, viewCamera };

// The index the core's session count takes.
constexpr int connTypeIndex(ConnType type)
{
    return static_cast<int>(type);
}

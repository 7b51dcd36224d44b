/*
 * Each list gets its own name, its own load event and the shared registrar; this file adds no
 * further behaviour.
 */
#include "models/global_peer_lists.h"

GlobalPeerLists::GlobalPeerLists(const Peers::Registrar& registrar)
    : recentPeersModel(QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"), registrar),
      favoritePeersModel(QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"), registrar),
      lanPeersModel(QStringLiteral("discovered peer"), QStringLiteral("load_lan_peers"), registrar)
{
}

/*
 * Looks for the search text within a peer's lower-cased id, hostname, username and alias, plus its
 * note on the ab and group tabs.
 */
#include "models/peer_match.h"

bool matchPeer(const QString& search, const Peer& peer, PeerTabIndex tab)
{
    if (search.isEmpty())
        return true;
    for (const QString* text : {&peer.id, &peer.hostname, &peer.username, &peer.alias}) {
        if (text->toLower().contains(search))
            return true;
    }
    if (tab == PeerTabIndex::ab || tab == PeerTabIndex::group)
        return peer.note.toLower().contains(search);
    return false;
}

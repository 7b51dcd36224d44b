// Whether a peer matches the peer views' search text.
#pragma once

#include "models/peer.h"
#include "models/peer_tab_index.h"

#include <QString>

// `search` is already trimmed and lower-cased by the caller; notes count on the book tabs only.
bool matchPeer(const QString& search, const Peer& peer, PeerTabIndex tab);

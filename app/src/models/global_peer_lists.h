// The three core-fed peer lists of a window's global bundle.
#pragma once

#include "models/peer_model.h"

// Made once when the window's global bundle is built and owned by it for the window's life; the
// lists are made in this order and none has an initial-peers getter.
class GlobalPeerLists {
public:
    explicit GlobalPeerLists(const Peers::Registrar& registrar);

    Peers recentPeersModel;
    Peers favoritePeersModel;
    Peers lanPeersModel;
};

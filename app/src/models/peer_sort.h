// The peer views' sort keys, and the search and sort of one list.
#pragma once

#include "models/peer.h"
#include "models/peer_tab_index.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Each key is also its translation key and its stored value.
const QStringList& peerSortTypes();
bool isPeerSortType(const QString& key);

// What one view searches and sorts.
struct PeerMatchInput {
    const std::vector<Peer>* peers = nullptr;
    std::function<bool(const Peer&)> filter; // empty: keep all
    PeerTabIndex tab = PeerTabIndex::recent;
    bool keepOrder = false; // the recent list keeps the core's order
};

// Filters, sorts by `sortKey` (unknown keys count as "Remote ID"; the caller writes it back) and
// keeps the peers matching the trimmed, lower-cased search text, in sorted order. The pointers
// point into `*input.peers`.
std::vector<const Peer*> matchPeers(const QString& searchText, const QString& sortKey,
                                    const PeerMatchInput& input);

class GroupModel;

// The address-book view's filter: the selected tags of the current book against a peer's tags
// ("Untagged" selects peers without tags; by intersection every other selected tag is needed).
bool hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool byIntersection);
// The device-group view's filter, by the panel's search text and selection.
bool groupPeerFilter(const GroupModel& groups, const Peer& peer);

/*
 * Decides which peers a view shows and in what order. matchPeers applies the view's filter, then
 * the search, then the sort, and hands back pointers instead of copies, so the result is valid
 * only while the input vector is unchanged. hitTag and groupPeerFilter each judge a single peer,
 * by its tags or by the group panel's search text and selection.
 */
#include "models/peer_sort.h"

#include "models/group_model.h"
#include "models/peer_match.h"

#include <algorithm>
#include <numeric>

const QStringList& peerSortTypes()
{
    static const QStringList keys{QStringLiteral("Remote ID"), QStringLiteral("Remote Host"),
                                  QStringLiteral("Username"), QStringLiteral("Status")};
    return keys;
}

bool isPeerSortType(const QString& key)
{
    return peerSortTypes().contains(key);
}

namespace {

// Whether the lower-cased `text` contains `search` (already lower-cased). ASCII texts are compared
// without a lower-cased copy, where ignoring case is the same as lower-casing.
bool containsLowered(const QString& text, const QString& search)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? text.contains(search, Qt::CaseInsensitive) : text.toLower().contains(search);
}

// Follows the same field rules as matchPeer, which handles searches outside ASCII. A field added
// to one must be added to the other, or results would depend on the characters typed.
bool matches(const QString& search, const Peer& peer, PeerTabIndex tab)
{
    for (const QString* text : {&peer.id, &peer.hostname, &peer.username, &peer.alias}) {
        if (containsLowered(*text, search))
            return true;
    }
    return (tab == PeerTabIndex::ab || tab == PeerTabIndex::group) && containsLowered(peer.note, search);
}

} // namespace

std::vector<const Peer*> matchPeers(const QString& searchText, const QString& sortKey,
                                    const PeerMatchInput& input)
{
    // Searching before sorting gives the same peers in the same order, and sorts fewer.
    const QString search = searchText.trimmed().toLower();
    // A search outside ASCII goes to matchPeer, because ignoring case can equate characters that
    // lower-casing keeps apart, such as the long "ſ" and "s".
    const bool asciiSearch =
        std::all_of(search.begin(), search.end(), [](QChar c) { return c.unicode() < 0x80; });
    std::vector<const Peer*> peers;
    if (input.peers) {
        peers.reserve(input.peers->size());
        for (const Peer& peer : *input.peers) {
            // Calling an empty std::function would throw, so its presence is tested first.
            if (input.filter && !input.filter(peer))
                continue;
            if (!search.isEmpty() &&
                !(asciiSearch ? matches(search, peer, input.tab) : matchPeer(search, peer, input.tab)))
                continue;
            // `peer` must stay a reference in this loop: the address of a loop copy would dangle.
            peers.push_back(&peer);
        }
    }
    const QString key = isPeerSortType(sortKey) ? sortKey : QStringLiteral("Remote ID");
    if (!input.keepOrder) {
        if (key == QLatin1String("Status")) {
            // Online peers come first and both halves keep their input order; nothing is sorted by
            // name. With b and d online, a, b, c, d becomes b, d, a, c.
            std::stable_partition(peers.begin(), peers.end(), [](const Peer* peer) { return peer->online; });
        } else {
            // Each key computed once per peer, then the pointers sorted by it.
            std::vector<QString> keys;
            keys.reserve(peers.size());
            for (const Peer* peer : peers) {
                // Host and user names are lower-cased to sort without regard to case, while the id
                // is used as getId gives it.
                if (key == QLatin1String("Remote Host"))
                    keys.push_back(peer->hostname.toLower());
                else if (key == QLatin1String("Username"))
                    keys.push_back(peer->username.toLower());
                else
                    keys.push_back(peer->getId());
            }
            // Positions are sorted rather than the peers, so that keys[n] keeps belonging to
            // peers[n]. Keys c, a, b give the order 1, 2, 0. The sort is stable, so peers with
            // equal keys keep their input order.
            std::vector<int> order(peers.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&keys](int a, int b) { return QString::compare(keys[a], keys[b]) < 0; });
            std::vector<const Peer*> sorted;
            sorted.reserve(peers.size());
            for (const int index : order)
                sorted.push_back(peers[index]);
            peers = std::move(sorted);
        }
    }
    return peers;
}

bool hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool byIntersection)
{
    if (selectedTags.isEmpty())
        return true;
    QStringList real = selectedTags;
    // "Untagged" is no real tag, so it must not take part in the comparisons with the peer's own
    // tags.
    real.removeAll(QStringLiteral("Untagged"));
    if (selectedTags.contains(QStringLiteral("Untagged"))) {
        // A peer without tags passes here even by intersection with other tags selected.
        if (peerTags.isEmpty())
            return true;
        // With "Untagged" alone selected, a tagged peer has to be turned away here: all_of over an
        // empty list is true and would let it through by intersection.
        if (real.isEmpty())
            return false;
    }
    if (byIntersection)
        return std::all_of(real.begin(), real.end(),
                           [&](const QString& tag) { return peerTags.contains(tag); });
    return std::any_of(real.begin(), real.end(), [&](const QString& tag) { return peerTags.contains(tag); });
}

bool groupPeerFilter(const GroupModel& groups, const Peer& peer)
{
    const QString search = groups.searchAccessibleItemNameText.value();
    if (!search.isEmpty()) {
        const QString text = search.toLower();
        const auto& users = groups.users.value();
        const auto& deviceGroups = groups.deviceGroups.value();
        // Matching the text is not enough: the user must be in the list and its name must equal
        // the peer's login name exactly. The text may be found in either the name or the display
        // name.
        const bool byUser = std::any_of(users.begin(), users.end(), [&](const UserPayload& user) {
            return user.name == peer.loginName &&
                   (user.name.toLower().contains(text) || user.displayNameOrName().toLower().contains(text));
        });
        // The cheap text test on the peer's own group name runs first; the scan then only confirms
        // that this group is in the list.
        const bool byGroup =
            peer.device_group_name.toLower().contains(text) &&
            std::any_of(deviceGroups.begin(), deviceGroups.end(), [&](const DeviceGroupPayload& group) {
                return group.name == peer.device_group_name;
            });
        if (!byUser && !byGroup)
            return false;
    }
    // The selection applies on top of the search, so a peer has to pass both.
    const QString selected = groups.selectedAccessibleItemName.value();
    if (selected.isEmpty())
        return true;
    // The selected name may belong to a user or a device group, and the flag tells which field of
    // the peer to compare.
    return groups.isSelectedDeviceGroup.value() ? selected == peer.device_group_name
                                                : selected == peer.loginName;
}

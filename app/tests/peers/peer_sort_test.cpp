/*
 * Compares how matchPeers filters, searches and orders a fixed set of four peers, and how hitTag
 * and groupPeerFilter decide about a single peer. The tests look at ids in result order. The peers
 * are stored in an order that matches none of the sort keys, so a kept order can be told from a
 * sorted one.
 */
#include "models/group_model.h"
#include "models/peer_sort.h"

#include <gtest/gtest.h>

namespace {

Peer peer(const char* id, const char* host, const char* user, bool online = false, const char* alias = "")
{
    Peer p;
    p.id = id;
    p.hostname = host;
    p.username = user;
    p.online = online;
    p.alias = alias;
    return p;
}

QStringList ids(const std::vector<const Peer*>& peers)
{
    QStringList list;
    for (const Peer* p : peers)
        list.append(p->id);
    return list;
}

const std::vector<Peer> kPeers{
    peer("300", "beta", "Zed"),
    peer("100", "Alpha", "amy", true),
    peer("200", "gamma", "Bob", false, "Zulu"),
    peer("400", "delta", "carl", true),
};

TEST(MatchPeersTest, SortsByEachKeyAndTheRecentListKeepsItsOrder)
{
    struct Case {
        const char* key;
        bool keepOrder;
        QStringList expected;
    };
    // "Username" ignores case: amy, Bob, carl, Zed gives 100, 200, 400, 300, while plain character
    // order would put Bob and Zed first. "Status" puts the online 100 and 400 ahead. The unknown
    // key gives the same order as "Remote ID", and with keepOrder set the key has no effect.
    const Case cases[] = {
        {"Remote ID", false, {"100", "300", "400", "200"}}, // alias "Zulu" counts, case-sensitive
        {"Remote Host", false, {"100", "300", "400", "200"}},
        {"Username", false, {"100", "200", "400", "300"}},
        {"Status", false, {"100", "400", "300", "200"}},
        {"Bogus", false, {"100", "300", "400", "200"}},
        {"Remote Host", true, {"300", "100", "200", "400"}},
    };
    for (const Case& c : cases) {
        PeerMatchInput input{&kPeers, {}, PeerTabIndex::fav, c.keepOrder};
        EXPECT_EQ(ids(matchPeers("", c.key, input)), c.expected) << c.key;
    }
}

TEST(MatchPeersTest, SearchIsTrimmedAndLowerCasedAndTheFilterRunsFirst)
{
    PeerMatchInput input{&kPeers, {}, PeerTabIndex::lan, false};
    // Trimmed and lower-cased this is "alp", found only in the host name Alpha of peer 100.
    EXPECT_EQ(ids(matchPeers("  ALP ", "Remote ID", input)), QStringList{"100"});
    // The alias is searched too: peer 200 has "zulu" nowhere else.
    EXPECT_EQ(ids(matchPeers("zulu", "Remote ID", input)), QStringList{"200"});
    EXPECT_TRUE(matchPeers("nothing", "Remote ID", input).empty());
    // Beyond ASCII the texts are lower-cased as they stand.
    const std::vector<Peer> umlauts{peer("1", "BÜRO-pc", ""), peer("2", "Buero", "")};
    const PeerMatchInput other{&umlauts, {}, PeerTabIndex::fav, false};
    // "Buero" is not taken as a spelling of "büro", so only peer 1 matches.
    EXPECT_EQ(ids(matchPeers("bür", "Remote ID", other)), QStringList{"1"});
    EXPECT_EQ(ids(matchPeers("PC", "Remote ID", other)), QStringList{"1"});
    input.filter = [](const Peer& p) { return p.online; };
    // An empty search text leaves just the filter at work: the two online peers remain, sorted by
    // id.
    EXPECT_EQ(ids(matchPeers("", "Remote ID", input)), (QStringList{"100", "400"}));
}

TEST(PeerFiltersTest, TagsAndDeviceGroupSelections)
{
    struct Case {
        QStringList selected;
        QStringList tags;
        bool intersection;
        bool hit;
    };
    // An empty selection lets every peer through. "Untagged" stands for a peer with no tags and
    // adds to the other selected tags. With intersection the peer must carry all selected tags, in
    // whatever order; without it one is enough.
    const Case cases[] = {
        {{}, {"B"}, false, true},
        {{"Untagged", "A"}, {}, false, true},
        {{"Untagged", "A"}, {"A"}, false, true},
        {{"Untagged", "A"}, {"B"}, false, false},
        {{"Untagged"}, {"A"}, false, false},
        {{"A", "B"}, {"A"}, false, true},
        {{"A", "B"}, {"A"}, true, false},
        {{"A", "B"}, {"B", "A"}, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTag(c.selected, c.tags, c.intersection), c.hit) << c.selected.join(',').toStdString();

    GroupModel groups;
    groups.users.set({{"ann", "Ann Lee"}, {"bob", ""}});
    groups.deviceGroups.set({{"Sales"}});
    Peer annsPc;
    annsPc.loginName = "ann";
    Peer salesPc;
    salesPc.device_group_name = "Sales";
    EXPECT_TRUE(groupPeerFilter(groups, annsPc) && groupPeerFilter(groups, salesPc));
    // "LEE" hits the display name "Ann Lee" without regard to case; the login "ann" does not
    // contain it.
    groups.searchAccessibleItemNameText.set("LEE");
    EXPECT_TRUE(groupPeerFilter(groups, annsPc));
    EXPECT_FALSE(groupPeerFilter(groups, salesPc));
    groups.searchAccessibleItemNameText.set("");
    // While isSelectedDeviceGroup is unset, the selected name is matched against the user's login
    // name.
    groups.selectedAccessibleItemName.set("ann");
    EXPECT_TRUE(groupPeerFilter(groups, annsPc));
    EXPECT_FALSE(groupPeerFilter(groups, salesPc));
    groups.selectedAccessibleItemName.set("Sales");
    // From here the same field is read as a device group name, so the result for both peers turns
    // round.
    groups.isSelectedDeviceGroup.set(true);
    EXPECT_FALSE(groupPeerFilter(groups, annsPc));
    EXPECT_TRUE(groupPeerFilter(groups, salesPc));
}

} // namespace

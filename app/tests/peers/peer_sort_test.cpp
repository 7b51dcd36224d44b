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
    EXPECT_EQ(ids(matchPeers("  ALP ", "Remote ID", input)), QStringList{"100"});
    EXPECT_EQ(ids(matchPeers("zulu", "Remote ID", input)), QStringList{"200"});
    EXPECT_TRUE(matchPeers("nothing", "Remote ID", input).empty());
    // Beyond ASCII the texts are lower-cased as they stand.
    const std::vector<Peer> umlauts{peer("1", "BÜRO-pc", ""), peer("2", "Buero", "")};
    const PeerMatchInput other{&umlauts, {}, PeerTabIndex::fav, false};
    EXPECT_EQ(ids(matchPeers("bür", "Remote ID", other)), QStringList{"1"});
    EXPECT_EQ(ids(matchPeers("PC", "Remote ID", other)), QStringList{"1"});
    input.filter = [](const Peer& p) { return p.online; };
    EXPECT_EQ(ids(matchPeers("", "Remote ID", input)), (QStringList{"100", "400"}));
}

} // namespace

/*
 * Tests the suggestion list from its pure helpers up to the loader that keeps it current. The
 * helpers merge peer lists, choose the IDs to ask about and apply online answers. AllPeersLoader
 * then merges again whenever a source changes, answers options() from that merge and sends
 * debounced online queries. LoaderFixture wires it to in-memory lists and a manual clock, so time
 * passes only through advance(), and drainEvents() must follow before a query's result is checked.
 */
#include "log_capture.h"
#include "peer_page_fixture.h"
#include "widgets/all_peers_loader.h"
#include "widgets/autocomplete.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

Peer peer(const char* id, bool online = false, const char* host = "")
{
    Peer p;
    p.id = id;
    p.online = online;
    p.hostname = host;
    return p;
}

// A plus sign after an ID marks an online peer, so one list comparison covers order and state
// together.
QStringList ids(const SharedPeers& peers)
{
    QStringList list;
    for (const auto& p : peers)
        list.append(p->id + (p->online ? "+" : ""));
    return list;
}

TEST(AutocompleteTest, MergeKeepsTheFirstRecordAndOrsOnlineStates)
{
    Peer fromBook = peer("1", false, "book");
    // Peer 1 keeps its place and hostname from the first list but takes the online state from the
    // third. Peer 4 already has a record, so the bare IDs add just 5, once, and blank IDs are
    // dropped.
    const SharedPeers merged =
        mergeAutocompletePeers({fromBook, peer("")}, {peer("2")}, {peer("3"), peer("1", true)},
                               {peer("2", true), peer("4")}, {"4", "5", "", "5"});
    EXPECT_EQ(ids(merged), (QStringList{"1+", "2+", "3", "4", "5"}));
    EXPECT_EQ(merged[0]->hostname, "book");
    EXPECT_FALSE(fromBook.online); // copies

    SharedPeers many;
    for (int i = 0; i < 30; ++i)
        many.push_back(std::make_shared<Peer>(peer(i % 2 ? "" : "x")));
    // The temporary byte array lives until the full expression ends, by which time peer() has
    // copied its text. With the loop above this gives 45 records with an ID and 15 without, well
    // beyond the cap of 20.
    for (int i = 0; i < 30; ++i)
        many.push_back(std::make_shared<Peer>(peer(QByteArray::number(i).constData())));
    EXPECT_EQ(autocompleteOnlineQueryIds(many).size(), 20);
    EXPECT_EQ(autocompleteOnlineQueryIds(many).first(), "x");

    // An ID in both lists counts as online: 3 is named in each and ends as "3+", while 1 goes
    // offline. The result tells whether any state changed, so the second call below, which repeats
    // what is already set, returns false.
    EXPECT_TRUE(updateAutocompletePeerOnlineStates(merged, {"3"}, {"3", "1"}));
    EXPECT_EQ(ids(merged), (QStringList{"1", "2+", "3+", "4", "5"}));
    EXPECT_FALSE(updateAutocompletePeerOnlineStates(merged, {"3"}, {"1"}));
    EXPECT_EQ(splitPeerIds("a,,b,"), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(autocompleteQuery("123 456"), "123456");
    EXPECT_EQ(autocompleteQuery("Ann Lee"), "ann lee");
    // The input ends in a backslash and the letter r, so it is not just digits and blanks, and the
    // blank stays.
    EXPECT_EQ(autocompleteQuery("123 456\\r"), "123 456\\r");
}

// The loader is declared in the derived struct, so it is destroyed before the router, clock and
// models of the base that its callbacks use.
struct LoaderFixture : PeerPageFixture {
    QStringList queries;
    std::unique_ptr<AllPeersLoader> loader;
    bool failQueries = false;

    LoaderFixture()
    {
        AllPeersLoader::Sources sources{
            recent,
            lan,
            ab,
            group,
            clock,
            [this] { return clock.now(); },
            [this](const QString& n, const QString& t, GlobalEventHandler h, const void* owner) {
                return router.registerEventHandler(n, t, std::move(h), false, owner);
            },
            [this](const QString& n, const QString& t, const void* owner) {
                router.unregisterEventHandler(n, t, owner);
            },
            [this](QStringList list) -> QCoro::Task<> {
                // Recorded before the possible throw, so failed queries count in the list too.
                queries.append(list.join(','));
                if (failQueries)
                    throw std::runtime_error("offline");
                // Makes the lambda a coroutine, so the exception above is held in the task and
                // reaches whoever awaits it.
                co_return;
            },
            [this] { core.calls.append("mainLoadRecentPeers"); },
            [this] { core.calls.append("mainLoadLanPeers"); }};
        loader = std::make_unique<AllPeersLoader>(std::move(sources));
        loader->init({});
    }
};

TEST(AllPeersLoaderTest, FirstFocusLoadsEmptySourcesAndMergesAtOnce)
{
    LoaderFixture f;
    EXPECT_EQ(f.loader->options("1").size(), 1u); // the blank placeholder before any merge
    EXPECT_TRUE(f.loader->options("1").front()->id.isEmpty());
    EXPECT_TRUE(f.loader->options("").empty());
    // The fake core only records the two load calls and sends no peers, yet the merge of empty
    // lists already counts as loaded and replaces the blank placeholder.
    f.loader->getAllPeers();
    EXPECT_EQ(f.core.calls, (QStringList{"mainLoadRecentPeers", "mainLoadLanPeers"}));
    EXPECT_TRUE(f.loader->isPeersLoaded());
    EXPECT_TRUE(f.loader->options("1").empty());

    // Every change of a source merges again; recent IDs without a record come last.
    f.load("load_recent_peers",
           PeerPageFixture::Json::array({PeerPageFixture::peerJson("123456789", "Desk")}), "123456789,555");
    EXPECT_EQ(ids(f.loader->peers()), (QStringList{"123456789", "555"}));
    EXPECT_EQ(ids(f.loader->options("123 456")), QStringList{"123456789"});
    EXPECT_EQ(ids(f.loader->options("desk")), QStringList{"123456789"});
}

TEST(AllPeersLoaderTest, QueriesAreDebouncedSuppressedForFiveSecondsAndEndWithClear)
{
    LoaderFixture f;
    f.load("load_recent_peers", PeerPageFixture::manyPeers(3));
    const SharedPeers all = f.loader->options("1000");
    f.loader->queryOnlines(all);
    f.clock.advance(200ms);
    // Restarts the 300 ms wait: the query is due at 200 + 300 = 500 ms, so nothing has gone out at
    // 499 ms.
    f.loader->queryOnlines(all);
    f.clock.advance(299ms);
    EXPECT_TRUE(f.queries.isEmpty());
    f.clock.advance(1ms);
    testing_support::drainEvents();
    EXPECT_EQ(f.queries, QStringList{"100000,100001,100002"});
    f.clock.advance(1s);
    f.loader->queryOnlines(all); // the same IDs within 5 s: none
    f.clock.advance(1s);
    EXPECT_EQ(f.queries.size(), 1);
    // The clock now stands at 6.5 s, six seconds after the query sent at 0.5 s, so the same IDs
    // may be asked for again.
    f.clock.advance(4s);
    f.loader->queryOnlines(all);
    f.clock.advance(300ms);
    testing_support::drainEvents();
    EXPECT_EQ(f.queries.size(), 2);

    // A failing query is logged and not remembered, so the next change asks again.
    f.failQueries = true;
    LogCapture log;
    const SharedPeers one = f.loader->options("100001");
    f.loader->queryOnlines(one);
    f.clock.advance(300ms);
    testing_support::drainEvents();
    EXPECT_TRUE(log.contains("query autocomplete online state failed: "));
    f.loader->queryOnlines(one);
    f.clock.advance(300ms);
    testing_support::drainEvents();
    // Two successful queries and two failed attempts make four.
    EXPECT_EQ(f.queries.size(), 4);

    // Answers update the merged copies; after clear nothing happens any more.
    f.fire({{"name", "callback_query_onlines"}, {"onlines", "100001"}, {"offlines", ""}});
    EXPECT_EQ(ids(f.loader->options("100001")), QStringList{"100001+"});
    f.loader->clear();
    f.loader->queryOnlines(all);
    f.clock.advance(1s);
    EXPECT_EQ(f.queries.size(), 4);
    f.fire({{"name", "callback_query_onlines"}, {"onlines", ""}, {"offlines", "100001"}});
    // Index 1 is 100001, as manyPeers counts from 100000. It stays online because the offline
    // answer came after clear().
    EXPECT_TRUE(f.loader->peers()[1]->online);
}

} // namespace

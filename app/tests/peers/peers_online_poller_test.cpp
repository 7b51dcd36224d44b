/*
 * Steps PeersOnlinePoller through a ManualClock and records each query as its ids joined by
 * commas. Time moves only through advance, so the exact number of queries in a span can be
 * checked. Loading asks at once, a changed visible set asks after it has settled, and periodic
 * queries follow at an interval that depends on the kind of server.
 */
#include "manual_clock.h"
#include "models/peers_online_poller.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

struct PollerFixture {
    ManualClock clock;
    QStringList queries;
    bool publicServer = true;

    // The hooks refer to this fixture, so it must outlive the poller; the tests declare it first.
    // publicServer has to be set before this call.
    std::unique_ptr<PeersOnlinePoller> make()
    {
        return std::make_unique<PeersOnlinePoller>(PeersOnlinePoller::Hooks{
            clock, [this] { return clock.now(); }, [this](QStringList ids) { queries.append(ids.join(',')); },
            [this]() -> QCoro::Task<bool> { co_return publicServer; }});
    }
};

TEST(PeersOnlinePollerTest, PublicServerAsksASettledSetFourTimesUntilFocusResets)
{
    PollerFixture f;
    auto poller = f.make();
    poller->onLoaded({"1", "2"});
    EXPECT_EQ(f.queries, QStringList{"1,2"}); // at once after a load
    f.queries.clear();

    // A fraction of 0 takes 2 out of the visible set and 0.5 brings 3 in, leaving 1 and 3.
    poller->onVisibilityChanged("2", 0);
    poller->onVisibilityChanged("3", 0.5);
    f.clock.advance(900ms);
    EXPECT_TRUE(f.queries.isEmpty()); // not settled for a second yet
    // 1200 ms after the change, so the set counts as settled.
    f.clock.advance(300ms);
    EXPECT_EQ(f.queries, QStringList{"1,3"});
    f.clock.advance(300ms);
    EXPECT_EQ(f.queries.size(), 2); // the periodic step on the next turn
    f.clock.advance(41s);
    // One query for the changed set and three periodic ones.
    EXPECT_EQ(f.queries.size(), 4);
    f.clock.advance(60s);
    EXPECT_EQ(f.queries.size(), 4); // three periodic queries per reset

    // Focus gives the spent limit back, so the next step asks again.
    poller->onWindowFocus();
    f.clock.advance(300ms);
    EXPECT_EQ(f.queries.size(), 5);
}

TEST(PeersOnlinePollerTest, PrivateServerPollsEverySixSecondsWithoutLimit)
{
    PollerFixture f;
    f.publicServer = false;
    auto poller = f.make();
    EXPECT_EQ(poller->queryInterval(), 6000ms);
    poller->onLoaded({"7"});
    f.clock.advance(60s);
    // One query at the load and one every 6 s: 1 + 60 / 6 = 11.
    EXPECT_EQ(f.queries.size(), 11);
}

TEST(PeersOnlinePollerTest, BlurSoonAfterRestoreKeepsPollingALaterBlurStopsIt)
{
    PollerFixture f;
    f.publicServer = false;
    auto poller = f.make();
    poller->onLoaded({"7"});
    f.clock.advance(1s);
    poller->onWindowRestore();
    f.clock.advance(100ms);
    // 100 ms after the restore this blur is ignored; the next one, 1.1 s after it, stops the
    // polling.
    poller->onWindowBlur();
    EXPECT_TRUE(poller->isActive());
    f.clock.advance(1s);
    poller->onWindowBlur();
    EXPECT_FALSE(poller->isActive());
    const auto before = f.queries.size();
    f.clock.advance(30s);
    EXPECT_EQ(f.queries.size(), before);
    // Changes of the visible set are still asked about.
    poller->onVisibilityChanged("8", 1);
    f.clock.advance(1500ms);
    EXPECT_EQ(f.queries.size(), before + 1);
    // The loaded 7 is still in the visible set and is asked about together with the new 8.
    EXPECT_EQ(f.queries.last(), "7,8");
}

TEST(PeersOnlinePollerTest, EndsWithTheView)
{
    PollerFixture f;
    auto poller = f.make();
    poller->onLoaded({"1"});
    poller.reset();
    // A timer left in the clock would call into a poller that no longer exists.
    EXPECT_EQ(f.clock.pendingCount(), 0u);
}

} // namespace

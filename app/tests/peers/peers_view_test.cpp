/*
 * Places a PeersView in a window and checks its row limit, online queries, sorting, empty tip and
 * mouse handling, then the text functions of peer_card on plain Peer values. Lists are filled
 * through load, time is moved by the fixture's clock, and the view's connect and menu callbacks
 * write into string lists the tests compare. Layout and deferred updates need drainEvents before
 * visible cards or cached peers can be relied on.
 */
#include "peer_page_fixture.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

struct ViewFixture : PeerPageFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    // The window owns the view, so the returned reference is valid as long as the fixture. The
    // callbacks capture the fixture, and the list passed in is used by pointer and must stay alive
    // too.
    PeersView& view(PeerTabIndex tab, Peers& list)
    {
        PeersView::Options options;
        options.tab = tab;
        options.peers = &list;
        options.connectPeer = [this](const Peer& peer, PeerTabIndex) { connects.append(peer.id); };
        options.openMenu = [this](const Peer& peer, PeerTabIndex, QPoint at, QWidget*) {
            menus.append(peer.id + QStringLiteral(" %1,%2").arg(at.x()).arg(at.y()));
        };
        auto* created = new PeersView(*services, options, window.get());
        created->setGeometry(0, 0, 1280, 800);
        window->resize(1280, 800);
        window->show();
        testing_support::drainEvents();
        return *created;
    }
    QStringList menus;
};

TEST(PeersViewTest, ManyPeersGiveAThousandCardsAndOnlyVisibleIdsAreAskedOnceSettled)
{
    ViewFixture f;
    // Stored before the view is made, so it is the sort key in use from the start.
    f.core.flutterOptions["peer-sorting"] = "Remote Host";
    PeersView& view = f.view(PeerTabIndex::fav, f.favourites);
    EXPECT_TRUE(view.showsEmptyTip());
    EXPECT_EQ(view.emptyTip()->text(), "empty_favorite_tip");
    // Creating the view already asks the core for its list.
    EXPECT_TRUE(f.core.calls.contains("mainLoadFavPeers"));

    f.core.calls.clear();
    f.load("load_fav_peers", PeerPageFixture::manyPeers(1500));
    // 1500 peers come in and the view stops at 1000.
    EXPECT_EQ(view.model().rowCount(), 1000);
    ASSERT_EQ(f.core.calls.size(), 1);
    EXPECT_EQ(f.core.calls[0].count(','), 999); // every shown card at once after the load
    testing_support::drainEvents();
    // Once the cards are laid out the set shrinks from all 1000 to those within the 1280 by 800
    // view.
    const int visible = int(view.poller().curPeers().size());
    EXPECT_GT(visible, 0);
    EXPECT_LT(visible, 100);
    f.core.calls.clear();
    // Beyond the settling time of one second, so the smaller set is asked about.
    f.clock.advance(1500ms);
    ASSERT_FALSE(f.core.calls.isEmpty());
    EXPECT_EQ(f.core.calls[0].count(',') + 1, visible);
    testing_support::drainEvents();
    // The tab model gets the peers after the limit, not all 1500.
    EXPECT_EQ(f.tabModel->currentTabCachedPeers().size(), 1000u);
}

TEST(PeersViewTest, TheRecentListKeepsTheCoresOrderAndAnUnknownSortKeyIsRewritten)
{
    ViewFixture f;
    f.core.flutterOptions["peer-sorting"] = "Bogus";
    f.settings.peerSort();
    PeersView& view = f.view(PeerTabIndex::recent, f.recent);
    f.load("load_recent_peers",
           PeerPageFixture::Json::array({PeerPageFixture::peerJson("3"), PeerPageFixture::peerJson("1")}));
    // Sorted by id, "1" would come first; "3" in front shows that the core's order is kept.
    EXPECT_EQ(view.model().peers()[0].id, "3");
    testing_support::drainEvents();
    // The unknown key is replaced in the stored options as well, but only after events have run.
    EXPECT_EQ(f.core.flutterOptions["peer-sorting"], "Remote ID");

    f.settings.peerSearchText.set(" 1 ");
    // The search text is trimmed, and the rows follow at once without waiting for events.
    EXPECT_EQ(view.model().rowCount(), 1);
    f.settings.peerSearchText.set("nothing");
    EXPECT_EQ(view.model().rowCount(), 0);
    EXPECT_FALSE(view.showsEmptyTip()); // a search without matches shows no tip
}

TEST(PeersViewTest, GesturesSelectConnectAndOpenTheMenuAtThePressPoint)
{
    ViewFixture f;
    PeersView& view = f.view(PeerTabIndex::lan, f.lan);
    f.load("load_lan_peers", PeerPageFixture::Json::array({PeerPageFixture::peerJson("42", "box")}));
    testing_support::drainEvents();
    PeerCardListView* list = view.listView();
    const PeerCardParts parts = list->partsAt(0);
    // The logo serves as a point on the card's body, away from the menu control.
    const QPoint body = parts.logo.center().toPoint();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, body);
    EXPECT_EQ(f.connects, QStringList{"42"});

    const QPoint more = parts.control.center().toPoint();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, more);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, more);
    // The menu callback gets its point in window coordinates, so the viewport point is converted
    // before comparing.
    const QPoint inWindow = list->viewport()->mapTo(list->window(), more);
    EXPECT_EQ(f.menus, QStringList{QStringLiteral("42 %1,%2").arg(inWindow.x()).arg(inWindow.y())});

    // In multi-selection mode a double click is two selection clicks and never connects.
    f.tabModel->setMultiSelectionMode(true);
    testing_support::drainEvents();
    // A single click is enough to select here, where outside the mode the double click connected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, body);
    EXPECT_TRUE(f.tabModel->isPeerSelected("42"));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, body);
    // Still the one connection from the double click at the start.
    EXPECT_EQ(f.connects.size(), 1);
}

TEST(PeerCardTest, TextsFollowAliasUserNameAndTags)
{
    Peer peer;
    peer.id = "123456789";
    // Without an alias the title is the id in groups of three digits; an alias replaces it
    // unchanged.
    EXPECT_EQ(peer_card::title(peer), "123 456 789");
    peer.alias = "Desk";
    EXPECT_EQ(peer_card::title(peer), "Desk");
    struct Case {
        const char* user;
        const char* host;
        bool hide;
        const char* line;
    };
    // "@" appears only when both names are there; hiding the user name leaves the host alone, so
    // ann and pc give "pc".
    for (const Case& c :
         {Case{"ann", "pc", false, "ann@pc"}, Case{"", "pc", false, "pc"}, Case{"ann", "", false, "ann"},
          Case{"", "", false, ""}, Case{"ann", "pc", true, "pc"}}) {
        peer.username = c.user;
        peer.hostname = c.host;
        EXPECT_EQ(peer_card::hostLine(peer, c.hide), c.line);
    }
    peer.note = "n";
    // The same peer with the same note: the recent tab does not show it, the ab tab does.
    EXPECT_FALSE(peer_card::showNote(peer, PeerTabIndex::recent));
    EXPECT_TRUE(peer_card::showNote(peer, PeerTabIndex::ab));
    for (int i = 0; i < 30; ++i)
        peer.tags.push_back("t" + std::to_string(i));
    // 30 tags joined by commas have 29 between them; the alias and note set above add none.
    EXPECT_EQ(peer_card::tooltip(peer, {}).count(','), 29);
    EXPECT_EQ(peer_card::tooltip(Peer{}, {}), "");
}

} // namespace

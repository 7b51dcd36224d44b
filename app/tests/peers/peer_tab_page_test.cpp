/*
 * Builds a PeerTabPage on the services of PeerPageFixture and checks its header, selection bar,
 * deletion, menus and option controls. Peers reach the page through load, as if the core had sent
 * them, and what the page asks of the core is collected in core.calls, which tests clear just
 * before the step they examine. The header and content follow model changes only after events have
 * run, hence the frequent drainEvents.
 */
#include "peer_page_fixture.h"
#include "widgets/peer_list_controls.h"
#include "widgets/peer_tab_page.h"
#include "widgets/peers_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

struct TabPageFixture : PeerPageFixture {
    // Owns the page as its Qt parent. Being a member of the derived struct, it is destroyed before
    // the services in the base, which the page was given by reference.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Null until make has run; the window deletes the page.
    PeerTabPage* page = nullptr;

    PeerTabPage& make()
    {
        page = new PeerTabPage(*services, window.get());
        page->setGeometry(0, 0, 1000, 600);
        window->resize(1000, 600);
        window->show();
        testing_support::drainEvents();
        return *page;
    }
    // Looks at direct children only, so names inside the tab row or a dropdown do not show up.
    // isHidden is false for a child nobody has hidden, even if its window is not on screen. The
    // names come in child order, which the expected lists depend on.
    QStringList headerNames() const
    {
        QStringList names;
        for (QWidget* child : page->header()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden() && !child->objectName().isEmpty())
                names.append(child->objectName());
        }
        return names;
    }
    // The order matters: the peers must be loaded and delivered first, and select does nothing
    // outside multi-selection mode. As select toggles, the three ids end up selected only if none
    // of them was before.
    void selectThreeOfFive()
    {
        load("load_recent_peers", manyPeers(5));
        testing_support::drainEvents();
        tabModel->setMultiSelectionMode(true);
        for (const char* id : {"100001", "100003", "100004"}) {
            Peer peer;
            peer.id = id;
            tabModel->select(peer);
        }
        testing_support::drainEvents();
    }
};

TEST(PeerTabPageTest, TheSelectionBarOffersItsActionsByTabAndSelection)
{
    TabPageFixture f;
    PeerTabPage& page = f.make();
    f.selectThreeOfFive();
    EXPECT_EQ(f.headerNames(),
              (QStringList{"barDelete", "barAddFav", "barCount", "barSelectAll", "barClose"}));
    EXPECT_EQ(page.header()->findChild<QLabel*>("barCount")->text(), "3 Selected");
    f.tabModel->selectAll();
    testing_support::drainEvents();
    // With all five peers selected there is nothing left to add, so the button goes.
    EXPECT_FALSE(f.headerNames().contains("barSelectAll"));
    f.tabModel->setMultiSelectionMode(false);
    testing_support::drainEvents();
    EXPECT_TRUE(f.headerNames().contains("peerTabRow"));
    EXPECT_TRUE(f.headerNames().contains("selectAction"));
    EXPECT_FALSE(f.headerNames().contains("sortDropdown")); // not on the recent tab
    // Sorting is offered from here on because this tab, unlike the recent one, does not keep the
    // core's order.
    page.clickTab(1);
    testing_support::drainEvents();
    EXPECT_TRUE(f.headerNames().contains("sortDropdown"));
    EXPECT_EQ(f.core.flutterOptions["peer-tab-index"], "1");
    page.clickTab(3); // a portal tab: only the tab row
    testing_support::drainEvents();
    EXPECT_EQ(f.headerNames(), QStringList{"peerTabRow"});
}

TEST(PeerTabPageTest, DeletionAndFavouritesRunInOrderAndStopAtTheFirstFailure)
{
    TabPageFixture f;
    f.make();
    f.selectThreeOfFive();
    f.core.calls.clear();
    f.core.failingCall = "mainRemovePeer 100003";
    // The second removal fails and the exception comes out of the awaited task. The failing call
    // is recorded too, but 100004 is never reached, nothing is reloaded and no toast appears.
    EXPECT_ANY_THROW(testing_support::await(f.page->deleteSelected()));
    EXPECT_EQ(f.core.calls, (QStringList{"mainRemovePeer 100001", "mainRemovePeer 100003"}));
    // The mode and the selection survive a failure, so the same deletion can be run again.
    EXPECT_TRUE(f.tabModel->multiSelectionMode());
    EXPECT_TRUE(f.toasts.isEmpty());

    f.core.failingCall.clear();
    f.core.calls.clear();
    testing_support::await(f.page->deleteSelected());
    // The retry starts from the first selected id again, including 100001, and asks for a reload
    // only after the last removal.
    EXPECT_EQ(f.core.calls, (QStringList{"mainRemovePeer 100001", "mainRemovePeer 100003",
                                         "mainRemovePeer 100004", "mainLoadRecentPeers"}));
    EXPECT_FALSE(f.tabModel->multiSelectionMode());
    EXPECT_EQ(f.toasts, QStringList{"Successful"});

    f.core.favs = {"100003", "9"};
    // The finished deletion ended the mode and emptied the selection, so it is built anew.
    f.selectThreeOfFive();
    f.core.calls.clear();
    testing_support::await(f.page->addSelectedToFavorites());
    // The stored list keeps its order and 100003 is not added twice; only 100001 and 100004 are
    // appended.
    EXPECT_EQ(f.core.calls, (QStringList{"mainGetFav", "mainStoreFav 100003,9,100001,100004"}));

    // On the favourites tab a duplicated favourite goes once per selected peer.
    f.core.favs = {"100001", "100001", "7"};
    f.tabModel->setCurrentTab(1);
    f.tabModel->setMultiSelectionMode(true);
    Peer peer;
    peer.id = "100001";
    f.tabModel->select(peer);
    f.core.calls.clear();
    testing_support::await(f.page->deleteSelected());
    // One selected peer takes out one of the two entries: 100001, 100001, 7 becomes 100001, 7.
    // Only the first two calls are compared, as the reload that follows is not the point here.
    EXPECT_EQ(f.core.calls.mid(0, 2), (QStringList{"mainGetFav", "mainStoreFav 100001,7"}));
}

TEST(PeerTabPageTest, AHiddenTabsViewNeitherWritesTheShownPeersNorPolls)
{
    using namespace std::chrono_literals;
    TabPageFixture f;
    PeerTabPage& page = f.make();
    page.clickTab(2); // the discovered tab's view is made, then hidden
    testing_support::drainEvents();
    page.clickTab(0);
    f.load("load_recent_peers", f.manyPeers(2));
    testing_support::drainEvents();
    // The discovered list changes while its tab is hidden.
    f.load("load_lan_peers", PeerPageFixture::Json::array({f.peerJson("200001"), f.peerJson("200002")}));
    testing_support::drainEvents();

    f.tabModel->setMultiSelectionMode(true);
    // Selects from the shown peers kept in the tab model. Had the hidden view written its list
    // there, the deletion below would name 200001 and 200002.
    f.tabModel->selectAll();
    f.core.calls.clear();
    testing_support::await(page.deleteSelected());
    EXPECT_EQ(f.core.calls,
              (QStringList{"mainRemovePeer 100000", "mainRemovePeer 100001", "mainLoadRecentPeers"}));

    f.core.calls.clear();
    // Long enough for a view that still polled to ask several times.
    f.clock.advance(60s);
    testing_support::drainEvents();
    // "20000" is the common start of both discovered ids and occurs in neither recent one.
    for (const QString& call : f.core.calls)
        EXPECT_FALSE(call.contains("20000")) << call.toStdString();
}

TEST(PeerTabPageTest, VisibilityMenuHidesTabsAndAnEmptyRowStillOpensIt)
{
    TabPageFixture f;
    PeerTabPage& page = f.make();
    StayOpenPopup* menu = page.openVisibilityMenu(QPoint(10, 10));
    const QList<QCheckBox*> entries = menu->findChildren<QCheckBox*>();
    ASSERT_EQ(entries.size(), 5);
    // All five tabs start visible, so one click on each entry hides them all.
    for (QCheckBox* entry : entries)
        entry->click();
    EXPECT_TRUE(menu->isVisible()); // entries do not close it
    EXPECT_TRUE(f.tabModel->visibleEnabledOrderedIndexs().isEmpty());
    // The model has changed already; the page swaps its content once events run.
    testing_support::drainEvents();
    EXPECT_EQ(page.content()->objectName(), "noVisibleTab");
    menu->close();
}

TEST(PeerTabPageTest, ControlsWriteTheirOptions)
{
    TabPageFixture f;
    f.core.flutterOptions["peer-card-ui-type"] = "5";
    PeerTabPage& page = f.make();
    // The stored 5 stands for no layout that is offered, and the list layout is used.
    EXPECT_EQ(f.settings.peerCardUiType.value(), PeerUiType::list);
    // The sort chooser is not offered on the recent tab, so the test has to leave it first.
    page.clickTab(1);
    testing_support::drainEvents();
    EXPECT_EQ(f.core.flutterOptions["peer-sorting"], "Remote ID"); // the sort chooser's creation

    auto* sort = page.header()->findChild<PeerSortDropdown*>();
    ASSERT_NE(sort, nullptr);
    StayOpenPopup* sortMenu = sort->openMenu(QPoint(0, 0));
    sortMenu->findChild<QRadioButton*>("sortEntry2")->click();
    testing_support::drainEvents();
    EXPECT_EQ(f.core.flutterOptions["peer-sorting"], "Username");
    // Choosing a sort key leaves its menu open, while choosing a layout below closes the other
    // menu.
    EXPECT_TRUE(sortMenu->isVisible());
    sortMenu->close();

    auto* view = page.header()->findChild<PeerViewDropdown*>();
    QWidget* viewMenu = view->openMenu(QPoint(0, 0));
    // The menu may be deleted when it closes. The guarded pointer turns null then, so the check
    // can accept either a deleted or a hidden menu.
    const QPointer<QWidget> alive(viewMenu);
    viewMenu->findChild<QRadioButton*>("viewEntry1")->click();
    testing_support::drainEvents();
    EXPECT_EQ(f.core.flutterOptions["peer-card-ui-type"], "1");
    EXPECT_EQ(f.settings.peerCardUiType.value(), PeerUiType::tile);
    EXPECT_TRUE(alive.isNull() || !alive->isVisible());

    PeerSearchBar* search = page.searchBar();
    search->openButton()->click();
    QTest::keyClicks(search->field(), " ab ");
    // The setting holds the text as typed, spaces included; trimming is left to the matching.
    EXPECT_EQ(f.settings.peerSearchText.value(), " ab ");
    search->closeButton()->click();
    EXPECT_EQ(f.settings.peerSearchText.value(), "");
    EXPECT_FALSE(search->expanded());
}

TEST(PeerTabPageTest, AFixedTabIndexStopsClicksButNotDragging)
{
    TabPageFixture f;
    // Set before the page is made, so the option counts as fixed from the start.
    f.core.fixedOptions.insert("peer-tab-index");
    PeerTabPage& page = f.make();
    page.clickTab(2);
    EXPECT_EQ(f.tabModel->currentTab(), 0);
    auto* row = page.header()->findChild<PeerTabRow*>();
    ASSERT_NE(row, nullptr);
    // A position far to the right of the row gives the place behind the last tab, so tab 0 ends up
    // last.
    f.tabModel->reorder(0, row->dropPlace(10000));
    EXPECT_EQ(f.tabModel->orders()[4], 0);
}

} // namespace

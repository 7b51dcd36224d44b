/*
 * Drives PeerTabModel through its public calls and checks the tab order, visibility, current tab
 * and peer selection that come out. Stored options are put into a FakePeerCore before the model is
 * constructed, since the constructor is where they take effect, and written options are read back
 * from the same map. Cached peers arrive only once the event loop has run, so drainEvents stands
 * between setting and reading them. The selection and cache tests use a model without a core.
 */
#include "async_test_helper.h"
#include "fake_peer_core.h"
#include "log_capture.h"
#include "models/peer_tab_model.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Orders = std::array<int, 5>;

Peer peer(const QString& id)
{
    Peer p;
    p.id = id;
    return p;
}

// Ids count up from 100, so peers(8) yields "100" to "107"; the selection test relies on this
// order for its ranges.
std::vector<Peer> peers(int count)
{
    std::vector<Peer> list;
    for (int i = 0; i < count; ++i)
        list.push_back(peer(QString::number(100 + i)));
    return list;
}

// Keeps the model's own order, so the tests also pin down the order in which peers were added to
// the selection.
QStringList selectedIds(const PeerTabModel& model)
{
    QStringList ids;
    for (const Peer& p : model.selectedPeers())
        ids.append(p.id);
    return ids;
}

TEST(PeerTabModelTest, StoredOrdersAreTakenOnlyWhenTheyArePermutations)
{
    struct Case {
        const char* stored;
        Orders expected;
        bool logged;
    };
    // Two kinds of bad value both end in the default order. A list of integers that is too short,
    // repeats 0 or contains 5 is dropped silently. A value that is no list, holds a string or
    // cannot be parsed is logged as well.
    const Case cases[] = {
        {"[4,3,2,1,0]", {4, 3, 2, 1, 0}, false}, {"[1,0,2,3]", {0, 1, 2, 3, 4}, false},
        {"[0,0,1,2,3]", {0, 1, 2, 3, 4}, false}, {"[0,1,2,3,5]", {0, 1, 2, 3, 4}, false},
        {"{\"a\":1}", {0, 1, 2, 3, 4}, true},    {"[0,1,\"x\",3,4]", {0, 1, 2, 3, 4}, true},
        {"not json", {0, 1, 2, 3, 4}, true},
    };
    for (const Case& c : cases) {
        FakePeerCore core;
        core.flutterOptions["peer-tab-order"] = c.stored;
        // Has to exist before the model, because the message is written while the model is
        // constructed.
        LogCapture log;
        PeerTabModel model(&core);
        EXPECT_EQ(model.orders(), c.expected) << c.stored;
        EXPECT_EQ(log.contains("failed to get peer tab order list: "), c.logged) << c.stored;
    }
}

TEST(PeerTabModelTest, VisibilityTakesBooleansOnlyAndCurrentTabFallsBack)
{
    FakePeerCore core;
    // The number 1 at place 2 is not a boolean, so that tab keeps its default and stays visible.
    core.flutterOptions["peer-tab-visible"] = "[false,false,1,true,true]";
    core.flutterOptions["peer-tab-index"] = "7";
    PeerTabModel model(&core);
    EXPECT_EQ(model.isVisible(), (std::array<bool, 5>{false, false, true, true, true}));
    EXPECT_EQ(model.currentTab(), 2); // 7 gives 0, which is hidden

    FakePeerCore other;
    other.flutterOptions["peer-tab-visible"] = "[true,true]"; // wrong length: ignored
    // Text that is no number gives tab 0, which is visible here and so becomes current.
    other.flutterOptions["peer-tab-index"] = "abc";
    other.localOptions["disable-discovery-panel"] = "Y";
    other.disableAccount = true;
    LogCapture log;
    PeerTabModel second(&other);
    EXPECT_EQ(second.isVisible(), (std::array<bool, 5>{true, true, true, true, true}));
    // The two switches together turn off tabs 2, 3 and 4. They leave isVisible alone; only the
    // list of visible and enabled tabs combines both.
    EXPECT_EQ(second.isEnabled(), (std::array<bool, 5>{true, true, false, false, false}));
    EXPECT_EQ(second.currentTab(), 0);
    EXPECT_EQ(second.visibleEnabledOrderedIndexs(), (QList<int>{0, 1}));

    FakePeerCore bad;
    bad.flutterOptions["peer-tab-visible"] = "5";
    PeerTabModel third(&bad);
    EXPECT_TRUE(log.contains("failed to get peer tab visible list:"));
}

TEST(PeerTabModelTest, ReorderCountsTheNewPlaceBeforeRemovalAndKeepsHiddenTabsInPlace)
{
    struct Case {
        std::array<bool, 5> visible;
        int from;
        int to;
        Orders expected;
    };
    // The target place is counted with the moved tab still in the row: moving 0 to place 3 puts it
    // behind 2, giving 1, 2, 0, 3, 4. In the third case only 0, 2 and 4 are visible, so place 3
    // means the end and the hidden 1 and 3 keep their order among the rest. A source of 5 or a
    // target of 6 is out of range and changes nothing.
    const Case cases[] = {
        {{true, true, true, true, true}, 0, 3, {1, 2, 0, 3, 4}},
        {{true, true, true, true, true}, 4, 0, {4, 0, 1, 2, 3}},
        {{true, false, true, false, true}, 0, 3, {1, 2, 3, 4, 0}},
        {{true, true, true, true, true}, 5, 0, {0, 1, 2, 3, 4}},
        {{true, true, true, true, true}, 0, 6, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        FakePeerCore core;
        PeerTabModel model(&core);
        for (int i = 0; i < 5; ++i)
            model.setTabVisible(i, c.visible[i]);
        core.calls.clear();
        model.reorder(c.from, c.to);
        EXPECT_EQ(model.orders(), c.expected) << c.from << "->" << c.to;
        if (c.expected != Orders{0, 1, 2, 3, 4}) {
            // The new order is looked for in the options only after pending events have run.
            testing_support::drainEvents();
            EXPECT_EQ(core.flutterOptions["peer-tab-order"], QString("[%1,%2,%3,%4,%5]")
                                                                 .arg(c.expected[0])
                                                                 .arg(c.expected[1])
                                                                 .arg(c.expected[2])
                                                                 .arg(c.expected[3])
                                                                 .arg(c.expected[4]));
        }
    }
}

TEST(PeerTabModelTest, HidingTheCurrentTabMovesOnAndShowingTheOnlyTabMakesItCurrent)
{
    FakePeerCore core;
    PeerTabModel model(&core);
    int notified = 0;
    QObject::connect(&model, &PeerTabModel::changed, [&] { ++notified; });
    // Tab 0 is current at this point, so hiding it passes the role to the next visible tab.
    model.setTabVisible(0, false);
    EXPECT_EQ(model.currentTab(), 1);
    EXPECT_EQ(core.flutterOptions["peer-tab-visible"], "[false,true,true,true,true]");
    // Each round hides the tab that has just become current, so the role moves from 1 to 4; the
    // last round finds no visible tab to pass it to.
    for (int i = 1; i < 5; ++i)
        model.setTabVisible(i, false);
    EXPECT_EQ(model.currentTab(), 4); // every tab hidden: the last current tab stays
    model.setTabVisible(2, true);
    EXPECT_EQ(model.currentTab(), 2);
    // One for hiding tab 0, four for the loop and one for showing tab 2. A call that also changes
    // the current tab still counts once.
    EXPECT_EQ(notified, 6);
    model.setTabVisible(2, true); // no change, no notification
    model.setTabVisible(9, false);
    EXPECT_EQ(notified, 6);
}

TEST(PeerTabModelTest, SelectionTogglesAndShiftSelectsOrDeselectsRanges)
{
    PeerTabModel model;
    model.setCurrentTabCachedPeers(peers(8));
    // Ranges are worked out on the cached peers, so these must have arrived before the first shift
    // click.
    testing_support::drainEvents();
    model.select(peer("105"));
    EXPECT_TRUE(model.selectedPeers().empty()); // outside the mode nothing happens

    model.setMultiSelectionMode(true);
    model.select(peer("105"));
    model.setShiftDown(true);
    // The anchor is 105, the last peer clicked. The range 102 to 105 is added in list order, and
    // 105 keeps its earlier place at the front.
    model.select(peer("102"));
    EXPECT_EQ(selectedIds(model), (QStringList{"105", "102", "103", "104"}));
    model.select(peer("103")); // anchor 102; 103 is selected: deselects 102..103
    EXPECT_EQ(selectedIds(model), (QStringList{"105", "104"}));

    model.setShiftDown(false);
    // Without shift a click toggles one peer: 104 was selected and is removed.
    model.select(peer("104"));
    EXPECT_EQ(selectedIds(model), (QStringList{"105"}));
    // An anchor no longer shown toggles only the clicked peer.
    model.select(peer("999"));
    model.setShiftDown(true);
    model.select(peer("101"));
    EXPECT_EQ(selectedIds(model), (QStringList{"105", "999", "101"}));

    model.selectAll();
    // Eight, not nine: the selection is replaced by the cached peers, so 999, which is not among
    // them, is gone.
    EXPECT_EQ(model.selectedPeers().size(), 8u);
    // Leaving the mode clears the anchor along with the selection, so a later shift click cannot
    // start from an old peer.
    model.setMultiSelectionMode(false);
    EXPECT_TRUE(model.selectedPeers().empty());
    EXPECT_TRUE(model.lastId().isEmpty());
}

TEST(PeerTabModelTest, CachedPeersAreDeferredAndNotifyOnlyWhenEmptinessChanges)
{
    PeerTabModel model;
    int notified = 0;
    QObject::connect(&model, &PeerTabModel::changed, [&] { ++notified; });
    model.setCurrentTabCachedPeers(peers(2));
    // The call only schedules the change; until the events run, the old empty list is still seen.
    EXPECT_TRUE(model.currentTabCachedPeers().empty());
    testing_support::drainEvents();
    EXPECT_EQ(model.currentTabCachedPeers().size(), 2u);
    // Going from no peers to two changes emptiness and notifies. Going from two to three below
    // does not, although the list itself is replaced.
    EXPECT_EQ(notified, 1);
    model.setCurrentTabCachedPeers(peers(3));
    testing_support::drainEvents();
    EXPECT_EQ(notified, 1);
    model.setCurrentTabCachedPeers({});
    model.setCurrentTabCachedPeers(peers(1)); // both in one turn: the last wins
    testing_support::drainEvents();
    EXPECT_EQ(model.currentTabCachedPeers().size(), 1u);

    const int before = notified;
    model.setShiftDown(true); // outside the mode: stored, no notification
    EXPECT_TRUE(model.isShiftDown());
    EXPECT_EQ(notified, before);
}

TEST(PeerTabModelTest, TooltipsName3And4AsThePortalTabs)
{
    PeerTabModel model;
    EXPECT_EQ(model.tabTooltip(0), "Recent sessions");
    EXPECT_EQ(model.tabTooltip(3), "Portal-Adressbuch");
    EXPECT_EQ(model.tabTooltip(4), QString::fromUtf8("Firmen & Geräte"));
    // An index beyond the five tabs comes back as its number.
    EXPECT_EQ(model.tabTooltip(8), "8");
}

} // namespace

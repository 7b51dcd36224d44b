// The remote toolbar: when it shows, its automatic collapse, the docking synchronisation over a
// scripted core and drags by the grip.
#include "toolbar_fixture.h"

#include <QAbstractButton>
#include <QRegion>

namespace {

using namespace std::chrono_literals;
using testing_support::drainEvents;
using testing_support::runUntil;

// Follows one toolbar from nothing, through shown, to hidden. At each stage the input region and
// the mouse attribute have to agree, or an invisible toolbar would swallow clicks meant for the
// image.
TEST_F(ToolbarFixture, ShowsAtTheTopCentreOnceLoadedTakingThePointerOnlyThere)
{
    make();
    EXPECT_EQ(toolbar->toolbarView(), nullptr) << "nothing before the flags and the docking";
    EXPECT_TRUE(toolbar->inputRegion().isEmpty());
    EXPECT_TRUE(toolbar->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(runUntil([&] { return toolbar->toolbarView() != nullptr; }));
    QWidget* view = toolbar->toolbarView();
    EXPECT_EQ(view->y(), 0);
    // The centre is 400 in a view 800 wide. One pixel of tolerance covers an odd toolbar width,
    // whose half is not a whole number.
    EXPECT_NEAR(view->x() + view->width() / 2.0, 400, 1);
    EXPECT_NE(toolbar->rowItem("pinMenu"), nullptr);
    EXPECT_NE(toolbar->rowItem("windowsLoginPasteButton"), nullptr) << "a Windows peer";
    EXPECT_EQ(peerWrites(), QStringList({"peer remote-menubar-edge=top", "peer remote-menubar-frac=0.5"}))
        << "top-only docking stores what it applied";
    const QRegion region = toolbar->inputRegion();
    EXPECT_TRUE(region.contains(view->geometry().center()));
    EXPECT_FALSE(region.contains(QPoint(10, 500)));
    EXPECT_FALSE(toolbar->testAttribute(Qt::WA_TransparentForMouseEvents));

    // No events are drained afterwards, so hiding has to take effect within the call.
    state().hide().set(true);
    EXPECT_EQ(toolbar->toolbarView(), nullptr) << "hidden, handle bar included";
    EXPECT_TRUE(toolbar->inputRegion().isEmpty());
}

TEST_F(ToolbarFixture, ALinuxPeerHasNoPasteButton)
{
    // Changed before the toolbar is built, so that its row is made for this platform from the
    // start.
    ffi->ffiModel().pi->platform = QStringLiteral("Linux");
    shown();
    EXPECT_NE(toolbar->rowItem("pinMenu"), nullptr);
    EXPECT_EQ(toolbar->rowItem("windowsLoginPasteButton"), nullptr);
}

TEST_F(ToolbarFixture, CollapsesFiveSecondsAfterThePointerEnteredTheImage)
{
    struct Case {
        const char* name;
        std::function<void(ToolbarFixture&)> act;
        bool collapsed;
    };
    // Each case drives the pointer hook and the manual clock, then names the collapse state
    // expected at the end. The cases differ in what happens within the five seconds.
    const QList<Case> cases{
        {"pointer in the image",
         [](ToolbarFixture& f) {
             f.hook(true);
             f.clock.advance(5000ms);
         },
         true},
        {"pinned",
         [](ToolbarFixture& f) {
             testing_support::await(f.state().switchPin());
             f.hook(true);
             f.clock.advance(5000ms);
         },
         false},
        {"pointer gone",
         [](ToolbarFixture& f) {
             // In all 6000 ms pass, more than the limit, but the pointer leaves at 4000 ms and
             // that calls the collapse off.
             f.hook(true);
             f.clock.advance(4000ms);
             f.hook(false);
             f.clock.advance(2000ms);
         },
         false},
        {"retriggered",
         [](ToolbarFixture& f) {
             f.hook(true);
             f.clock.advance(4000ms);
             // The second entry restarts the count: at 8000 ms only 4000 have passed since it, and
             // the last 1000 complete the five seconds.
             f.hook(true);
             f.clock.advance(4000ms);
             EXPECT_FALSE(f.state().collapse().value()) << "restarted at 4 s";
             f.clock.advance(1000ms);
         },
         true},
        {"dragging",
         [](ToolbarFixture& f) {
             f.hook(true);
             const QPointF start = f.gripCentre();
             f.mouse(QEvent::MouseButtonPress, start);
             // The button stays down while the clock runs, so the limit is reached in the middle
             // of a drag.
             f.mouse(QEvent::MouseMove, start + QPointF(40, 0));
             f.clock.advance(5000ms);
             EXPECT_TRUE(f.toolbar->dragging());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        shown();
        // The cases call this hook directly, so it has to be registered before they run.
        ASSERT_TRUE(hook);
        c.act(*this);
        EXPECT_EQ(state().collapse().value(), c.collapsed);
        // The automatic collapse changes the state of this view alone, unlike a click on the
        // collapse button, which also writes the toggle to the core.
        EXPECT_FALSE(core->writes.contains("toggle collapse_toolbar")) << "the stored toggle stays";
        // The dragging case ends with the button down. Releasing it finishes the drag before the
        // next case.
        if (toolbar && toolbar->dragging())
            mouse(QEvent::MouseButtonRelease, gripCentre());
    }
}

TEST_F(ToolbarFixture, AToolbarGoneWhileTheCollapseWaitsChangesNothing)
{
    shown();
    hook(true);
    // Deleted after the countdown has begun, so the clock then passes the limit with no toolbar
    // left to act on.
    delete toolbar.data();
    EXPECT_FALSE(hook) << "its pointer callback unregistered";
    clock.advance(5000ms);
    EXPECT_FALSE(state().collapse().value());
}

TEST_F(ToolbarFixture, TheHandleBarCollapsesAndGoesFullScreenFree)
{
    shown();
    DraggableShowHide* handle = toolbar->handleBar();
    EXPECT_EQ(handle->collapseButton()->toolTip(), "Hide Toolbar");
    EXPECT_EQ(handle->fullscreenButton()->toolTip(), "Fullscreen");
    EXPECT_EQ(handle->minimizeButton(), nullptr) << "only in full screen";
    handle->collapseButton()->click();
    drainEvents();
    EXPECT_TRUE(state().collapse().value());
    EXPECT_TRUE(core->writes.contains("toggle collapse_toolbar"));
    EXPECT_EQ(toolbar->rowItem("pinMenu"), nullptr) << "the handle bar alone";
    // The handle bar is asked for again and not reached through `handle`, since the row around it
    // has changed with the collapse.
    EXPECT_EQ(toolbar->handleBar()->collapseButton()->toolTip(), "Show Toolbar");
    EXPECT_EQ(core->localOptions.value("remote-menubar-drag-left"), "0.0")
        << "missing bounds get their defaults";
    EXPECT_EQ(core->localOptions.value("remote-menubar-drag-right"), "1.0");
}

// Holds back the core's answers so that a test can act between two reads of a docking run.
class ToolbarSync : public ToolbarFixture {
protected:
    void startHeld()
    {
        // Set before the toolbar is made, otherwise its first read would be answered at once.
        core->holdReads = true;
        make();
        drainEvents();
    }
    // Each read is asked only once the one before it is answered.
    void releaseAll(const QStringList& order)
    {
        for (const QString& name : order) {
            // A name that is not waiting fails here, so the list given also checks the order in
            // which the run asks.
            EXPECT_TRUE(core->release(name)) << name.toStdString();
            drainEvents();
        }
    }
};

TEST_F(ToolbarSync, AMovedEpochDropsTheOlderRun)
{
    startHeld();
    ASSERT_EQ(core->heldNames(), QStringList({"remote-menubar-frac"}));
    // Starts while the first run still waits for its first answer, so the same name is now held
    // twice.
    auto second = toolbar->syncDockingOptions(true);
    // The first release lets the older run resume, notice the newer epoch and stop; the second one
    // serves the newer run. That is why drag-x has to be released only once.
    releaseAll({"remote-menubar-frac", "remote-menubar-frac"}); // the first run stops here
    releaseAll({"remote-menubar-drag-x"});
    testing_support::await(std::move(second));
    EXPECT_TRUE(toolbar->dockingReady());
    EXPECT_EQ(peerWrites().filter("remote-menubar-edge").size(), 1) << "one run applied";
}

TEST_F(ToolbarSync, TheToolbarGoneWhileReadingChangesNothing)
{
    startHeld();
    delete toolbar.data();
    // The answer arrives after the deletion, so the run resumes without its toolbar. It must ask
    // nothing further, write nothing and leave the cache empty.
    releaseAll({"remote-menubar-frac"});
    EXPECT_TRUE(core->held.isEmpty());
    EXPECT_TRUE(peerWrites().isEmpty());
    EXPECT_FALSE(memory.cachedToolbarDockingOptions(ffi->sessionId().toString()));
}

TEST_F(ToolbarSync, ADragBetweenReadsDefersTheRunAndKeepsTheDrop)
{
    // Shown from the cache, so the grip exists while the forced-free run reads.
    memory.cacheToolbarDockingOptions(ToolbarEdge::top, false, ffi->sessionId().toString(), 0.5);
    core->toggles.clear();
    shown();
    // Switched on after the toolbar is shown, so that it is the run started next whose reads are
    // held.
    core->holdReads = true;
    auto run = toolbar->syncDockingOptions(true);
    const QPointF start = gripCentre();
    mouse(QEvent::MouseButtonPress, start);
    // The drag begins while the run waits for its first answer and is still going on when the last
    // one arrives.
    mouse(QEvent::MouseMove, start + QPointF(-200, 0));
    releaseAll({"remote-menubar-frac", "remote-menubar-drag-x"});
    // The run ends although it applied nothing. It leaves a pending mark behind instead of moving
    // the toolbar under the pointer.
    testing_support::await(std::move(run));
    EXPECT_TRUE(toolbar->dockingSyncPending()) << "deferred";
    mouse(QEvent::MouseButtonRelease, start + QPointF(-200, 0));
    const double dropped = toolbar->dockFraction();
    EXPECT_LT(dropped, 0.5);
    // Reads are answered at once from here on, so the deferred run can finish within the following
    // drain.
    core->holdReads = false;
    drainEvents();
    EXPECT_FALSE(toolbar->dockingSyncPending()) << "run again after the drop";
    EXPECT_DOUBLE_EQ(toolbar->dockFraction(), dropped) << "the dropped position stays";
}

TEST_F(ToolbarSync, AStaleCacheIsReadAgain)
{
    // The cached entry says multi-edge docking was on, while the option is now unset. The mismatch
    // makes the whole entry stale, its position included.
    memory.cacheToolbarDockingOptions(ToolbarEdge::right, true, ffi->sessionId().toString(), 0.2);
    core->peerOptions["remote-menubar-edge"] = "right";
    core->peerOptions["remote-menubar-drag-x"] = "0.3";
    startHeld();
    EXPECT_FALSE(toolbar->dockingReady()) << "multi-edge docking was switched off since";
    releaseAll({"remote-menubar-frac", "remote-menubar-drag-x"});
    // The edge is top in spite of the stored "right", since that is the one edge left without
    // multi-edge docking. The fraction is 0.3 from drag-x, not the cached 0.2.
    EXPECT_EQ(toolbar->dockEdge(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(toolbar->dockFraction(), 0.3);
    EXPECT_EQ(peerWrites(), QStringList({"peer remote-menubar-edge=top", "peer remote-menubar-frac=0.3"}));
}

TEST_F(ToolbarSync, SwitchingMultiEdgeOnKeepsThePlaceAndStoresIt)
{
    // The reverse mismatch: cached with multi-edge docking off, started with it on. This entry is
    // still good enough to show and to take over.
    memory.cacheToolbarDockingOptions(ToolbarEdge::top, false, ffi->sessionId().toString(), 0.25);
    core->localOptions["allow-multi-edge-toolbar-dock"] = "Y";
    // Differs from the cached edge, so that a run which read it would move the toolbar to the left
    // and fail the checks below.
    core->peerOptions["remote-menubar-edge"] = "left";
    startHeld();
    EXPECT_TRUE(toolbar->dockingReady()) << "shown at once from the cache";
    releaseAll({"remote-menubar-frac", "remote-menubar-drag-x"});
    EXPECT_FALSE(core->heldNames().contains("remote-menubar-edge")) << "the edge comes from the cache";
    EXPECT_EQ(toolbar->dockEdge(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(toolbar->dockFraction(), 0.25);
    EXPECT_TRUE(toolbar->multiEdgeDockApplied());
    EXPECT_EQ(peerWrites(), QStringList({"peer remote-menubar-edge=top", "peer remote-menubar-frac=0.25"}));
}

TEST_F(ToolbarSync, MultiEdgeReadsTheStoredEdge)
{
    core->localOptions["allow-multi-edge-toolbar-dock"] = "Y";
    core->peerOptions["remote-menubar-edge"] = "right";
    core->peerOptions["remote-menubar-frac"] = "0.2";
    startHeld();
    // Nothing is cached here, so the edge is read as a third value after the two fractions.
    releaseAll({"remote-menubar-frac", "remote-menubar-drag-x", "remote-menubar-edge"});
    EXPECT_EQ(toolbar->dockEdge(), ToolbarEdge::right);
    EXPECT_DOUBLE_EQ(toolbar->dockFraction(), 0.2);
    // Edge and fraction equal what the core already holds, so writing them again is left out.
    EXPECT_TRUE(peerWrites().isEmpty()) << "nothing to store";
}

TEST_F(ToolbarSync, WithoutPeerInformationItWaitsForIt)
{
    // Cleared before the toolbar is made, so that its first run finds no peer information. Setting
    // it below is what starts the run again, without a further call from here.
    ffi->ffiModel().pi->isSet.set(false);
    make();
    drainEvents();
    EXPECT_FALSE(toolbar->dockingReady());
    EXPECT_TRUE(core->held.isEmpty());
    ffi->ffiModel().pi->isSet.set(true);
    ASSERT_TRUE(runUntil([&] { return toolbar->toolbarView() != nullptr; }));
    EXPECT_TRUE(toolbar->dockingReady());
}

TEST_F(ToolbarFixture, DragsAlongTheTopOnlyStoreTheTriple)
{
    shown();
    const QPointF start = gripCentre();
    // The first move gets the drag going. The second goes 150 to the right and 200 down, and the
    // way down has no effect while the top is the only edge.
    drag({start + QPointF(20, 0), start + QPointF(150, 200)});
    EXPECT_EQ(toolbar->dockEdge(), ToolbarEdge::top) << "the preview stays on the top edge";
    const QString text = fractionText(toolbar->dockFraction());
    EXPECT_GT(toolbar->dockFraction(), 0.5);
    // The first two writes come from showing the toolbar and are skipped. The drop then stores the
    // same fraction under both names.
    EXPECT_EQ(peerWrites().mid(2),
              QStringList({"peer remote-menubar-edge=top", "peer remote-menubar-frac=" + text,
                           "peer remote-menubar-drag-x=" + text}));
    // The drop updates the cache too, otherwise a toolbar made later from it would start at the
    // old place.
    const auto cached = memory.cachedToolbarDockingOptions(ffi->sessionId().toString());
    ASSERT_TRUE(cached);
    EXPECT_DOUBLE_EQ(cached->fraction, toolbar->dockFraction());
}

TEST_F(ToolbarFixture, DragsToTheRightEdgeWithAPreview)
{
    core->localOptions["allow-multi-edge-toolbar-dock"] = "Y";
    shown();
    const QPointF start = gripCentre();
    mouse(QEvent::MouseButtonPress, start);
    mouse(QEvent::MouseMove, start + QPointF(30, 30));
    // Ten pixels from the right edge of the 800 wide view, and near the middle of its height, so
    // the right edge is the nearest.
    mouse(QEvent::MouseMove, QPointF(790, 300));
    EXPECT_EQ(toolbar->previewEdge(), ToolbarEdge::right);
    ASSERT_TRUE(toolbar->dragPreview()->isVisible());
    // QRect::right() is x + width - 1, so 799 means flush with the edge of an 800 wide view.
    EXPECT_EQ(toolbar->dragPreview()->geometry().right(), 799);
    EXPECT_GT(toolbar->dragPreview()->height(), toolbar->dragPreview()->width()) << "upright on a side edge";
    ASSERT_NE(toolbar->dragCopy(), nullptr);
    // The copy under the pointer belongs to the input region during the drag, or the moves over it
    // would go to the image below.
    EXPECT_TRUE(toolbar->inputRegion().contains(toolbar->dragCopy()->geometry().center()));
    mouse(QEvent::MouseButtonRelease, QPointF(790, 300));
    EXPECT_EQ(toolbar->dockEdge(), ToolbarEdge::right);
    EXPECT_FALSE(toolbar->dragPreview()->isVisible());
    EXPECT_TRUE(peerWrites().contains("peer remote-menubar-edge=right"));
    EXPECT_TRUE(peerWrites().filter("drag-x").isEmpty()) << "no drag-x with multi-edge docking";
    // The drop sets the edge at once, but the view is laid out on a later turn.
    drainEvents();
    EXPECT_EQ(toolbar->toolbarView()->geometry().right(), 799) << "docked at the right edge";
}

TEST_F(ToolbarFixture, AToolbarWiderThanTheViewGetsTheMiddle)
{
    shown();
    const QPointF start = gripCentre();
    mouse(QEvent::MouseButtonPress, start);
    mouse(QEvent::MouseMove, start + QPointF(30, 0));
    // With a view 40 wide there is no free length left to place the toolbar along, so the pointer
    // position cannot give a fraction and the middle stands in for it.
    toolbar->resize(40, 600); // narrower than the toolbar measured when the drag began
    mouse(QEvent::MouseMove, QPointF(35, 10));
    EXPECT_DOUBLE_EQ(*toolbar->previewFraction(), 0.5);
    mouse(QEvent::MouseButtonRelease, QPointF(35, 10));
    EXPECT_DOUBLE_EQ(toolbar->dockFraction(), 0.5);
}

TEST_F(ToolbarFixture, ADropWhereItBeganStoresThePlaceAgain)
{
    // Seeds a place other than the default 0.5, so that falling back to the default would be
    // noticed.
    core->peerOptions["remote-menubar-drag-x"] = "0.25";
    shown();
    const double before = toolbar->dockFraction();
    EXPECT_DOUBLE_EQ(before, 0.25);
    const QPointF start = gripCentre();
    // Moves 30 away and back, which makes it a real drag with a net distance of zero. The fraction
    // worked out from the drop has to come to 0.25 again, without drift.
    drag({start + QPointF(30, 0), start});
    EXPECT_DOUBLE_EQ(toolbar->dockFraction(), before);
    // An unchanged place is written all the same: a drop stores its result without comparing it
    // with the stored one.
    EXPECT_EQ(peerWrites().mid(2),
              QStringList({"peer remote-menubar-edge=top", "peer remote-menubar-frac=0.25",
                           "peer remote-menubar-drag-x=0.25"}));
}

} // namespace

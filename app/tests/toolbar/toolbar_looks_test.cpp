// How the toolbar looks on each edge, collapsed, pinned and while dragged, in both themes. With
// VESKARA_TOOLBAR_SHOTS naming a folder, each case is also written there as a PNG to look at.
#include "toolbar_fixture.h"

#include "common/theme_data.h"
#include "widgets/toolbar/toolbar_theme.h"

#include <QDir>

namespace {

using testing_support::drainEvents;

// Docks a toolbar on a page, grabs the page as an image, then checks widget positions and a few
// pixels. The theme is painted on the page before any docking, and the checks take their
// background colour from the same palette. Each docking goes through dockAt, which starts afresh,
// so pin, collapse and drag states don't carry over from one case to the next. Images come from
// shot, which also hands them back for the pixel checks.
class ToolbarLooks : public ToolbarFixture {
protected:
    void paint(bool dark)
    {
        page->setPalette(dark ? ThemeData::dark().palette() : ThemeData::light().palette());
        // The page fills itself with its palette's Window colour, the colour that the background
        // checks compare with.
        page->setAutoFillBackground(true);
    }
    QImage shot(const QString& name)
    {
        // Queued events run first, so the grab shows the state they lead to.
        drainEvents();
        const QImage image = page->grab().toImage();
        const QString folder = qEnvironmentVariable("VESKARA_TOOLBAR_SHOTS");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + ".png"));
        return image;
    }
    // The colour at a point of the page, at any scale factor.
    static QColor at(const QImage& image, QPoint point)
    {
        // Page points are logical and image pixels are physical: at a ratio of 2, point (10, 20)
        // reads pixel (20, 40).
        return image.pixelColor((QPointF(point) * image.devicePixelRatio()).toPoint());
    }
    // The same edge and fraction go into the cached docking options and the peer's options, so the
    // two sources agree. They are written after fresh() and before shown(), so the toolbar finds
    // them when it is shown.
    void dockAt(ToolbarEdge edge, double fraction)
    {
        fresh();
        core->localOptions["allow-multi-edge-toolbar-dock"] = "Y";
        memory.cacheToolbarDockingOptions(edge, true, ffi->sessionId().toString(), fraction);
        core->peerOptions["remote-menubar-edge"] = toolbarEdgeName(edge);
        core->peerOptions["remote-menubar-frac"] = fractionText(fraction);
        shown();
    }
};

TEST_F(ToolbarLooks, EachEdgeCollapsedPinnedAndDragged)
{
    for (const bool dark : {false, true}) {
        const QString theme = dark ? "dark" : "light";
        paint(dark);
        for (const ToolbarEdge edge :
             {ToolbarEdge::top, ToolbarEdge::right, ToolbarEdge::bottom, ToolbarEdge::left}) {
            dockAt(edge, 0.5);
            const QRect view = toolbar->toolbarView()->geometry();
            // The handle and the pin button are mapped into toolbar coordinates first; their own
            // positions are relative to their parents and could not be compared.
            const QRect handle =
                QRect(toolbar->handleBar()->mapTo(toolbar.data(), QPoint()), toolbar->handleBar()->size());
            const QRect row = QRect(toolbar->rowItem("pinMenu")->mapTo(toolbar.data(), QPoint()),
                                    toolbar->rowItem("pinMenu")->size());
            SCOPED_TRACE(toolbarEdgeName(edge).toStdString());
            switch (edge) {
            case ToolbarEdge::top:
                EXPECT_EQ(view.top(), 0);
                EXPECT_GT(handle.top(), row.top()) << "the handle hangs below";
                break;
            case ToolbarEdge::right:
                // QRect::right() is left + width - 1, so a view touching the far side of an 800
                // wide area ends at 799, and bottom() at 599 for a height of 600.
                EXPECT_EQ(view.right(), 799);
                EXPECT_LT(handle.left(), row.left()) << "the handle to the left";
                break;
            case ToolbarEdge::bottom:
                EXPECT_EQ(view.bottom(), 599);
                EXPECT_LT(handle.top(), row.top()) << "the handle above";
                break;
            case ToolbarEdge::left:
                EXPECT_EQ(view.left(), 0);
                EXPECT_GT(handle.left(), row.left()) << "the handle to the right";
                break;
            }
            const QImage image = shot(theme + "-" + toolbarEdgeName(edge));
            EXPECT_EQ(image.pixelColor(image.rect().center()), page->palette().color(QPalette::Window))
                << "nothing painted over the page's middle";
        }
        dockAt(ToolbarEdge::top, 0.5);
        // switchPin flips the pin rather than setting it, so the toolbar must start unpinned here.
        testing_support::await(state().switchPin());
        const QImage pinned = shot(theme + "-pinned");
        const QWidget* pin = toolbar->rowItem("pinMenu");
        ASSERT_NE(pin, nullptr);
        // Sampled 10 left of and 10 below the centre, to read the button's fill rather than what
        // is drawn in its middle.
        const QPoint pinCentre = pin->mapTo(page.get(), pin->rect().center()) + QPoint(-10, 10);
        EXPECT_EQ(at(pinned, pinCentre).rgb(), ::toolbar::kActivePair.normal.rgb()) << "pinned: active pair";

        testing_support::await(state().switchCollapse(ffi->sessionId()));
        shot(theme + "-collapsed");
        EXPECT_EQ(toolbar->rowItem("pinMenu"), nullptr);
        EXPECT_LE(toolbar->toolbarView()->height(), DraggableShowHide::kThickness);

        testing_support::await(state().switchCollapse(ffi->sessionId()));
        dockAt(ToolbarEdge::top, 0.5);
        const QPointF start = gripCentre();
        mouse(QEvent::MouseButtonPress, start);
        // A short move gets the drag going before the jump to (400, 560), which is 40 from the
        // bottom of a 600 high page and so nearest that edge.
        mouse(QEvent::MouseMove, start + QPointF(20, 20));
        mouse(QEvent::MouseMove, QPointF(400, 560));
        // Grabbed before the release, while the drag is still under way.
        const QImage dragged = shot(theme + "-preview");
        ASSERT_TRUE(toolbar->dragPreview()->isVisible());
        const QRect box = toolbar->dragPreview()->geometry();
        const QPoint inside(box.center().x(), box.top() + 5); // above the dragged copy
        EXPECT_NE(at(dragged, inside), page->palette().color(QPalette::Window)) << "the preview is tinted";
        mouse(QEvent::MouseButtonRelease, QPointF(400, 560));
    }
}

} // namespace

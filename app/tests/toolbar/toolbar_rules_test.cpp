// The toolbar's pure rules: edges, geometry, fractions and the row's items.
#include "widgets/toolbar/toolbar_geometry.h"
#include "widgets/toolbar/toolbar_row_rules.h"
#include "widgets/toolbar/toolbar_theme.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

namespace {

// Checks plain functions against numbers worked out by hand, with no toolbar created. An edge and
// a fraction along it, 0 at the start and 1 at the end, give the toolbar's alignment, size and
// offset; a drag is turned back into an edge and a fraction. The same fractions are stored as
// text, so the parser and the formatter are checked as a pair. The row's items and the slider
// thumb have their own tests below.
TEST(ToolbarGeometry, EdgesAndPlacement)
{
    EXPECT_EQ(parseToolbarEdge("right"), ToolbarEdge::right);
    EXPECT_EQ(parseToolbarEdge("left"), ToolbarEdge::left);
    EXPECT_EQ(parseToolbarEdge("bottom"), ToolbarEdge::bottom);
    // Names match exactly, case included; the empty string and anything unknown fall back to top.
    for (const char* other : {"", "top", "Right", "middle"})
        EXPECT_EQ(parseToolbarEdge(other), ToolbarEdge::top) << other;
    EXPECT_EQ(toolbarEdgeName(ToolbarEdge::left), "left");

    // Along the edge a fraction f becomes 2f - 1, so 0.25 gives -0.5. Across it the value is -1 at
    // the top and left, 1 at the bottom and right.
    EXPECT_EQ(alignmentForEdge(ToolbarEdge::top, 0.25), QPointF(-0.5, -1));
    EXPECT_EQ(alignmentForEdge(ToolbarEdge::right, 1), QPointF(1, 1));
    EXPECT_EQ(alignmentForEdge(ToolbarEdge::bottom, 0.5), QPointF(0, 1));
    EXPECT_EQ(alignmentForEdge(ToolbarEdge::left, 0), QPointF(-1, -1));

    // With no measured size the toolbar counts as 360 by 40, turned upright on a side edge.
    EXPECT_EQ(toolbarSizeForEdge(ToolbarEdge::top, std::nullopt), QSizeF(360, 40));
    EXPECT_EQ(toolbarSizeForEdge(ToolbarEdge::left, std::nullopt), QSizeF(40, 360));
    // The longer side is laid along the edge whichever way round the size was given.
    EXPECT_EQ(toolbarSizeForEdge(ToolbarEdge::right, QSizeF(300, 60)), QSizeF(60, 300));
    EXPECT_EQ(toolbarSizeForEdge(ToolbarEdge::bottom, QSizeF(60, 300)), QSizeF(300, 60));

    const QSizeF view(800, 600), bar(200, 50);
    // The offset is the free length times the fraction: (800 - 200) * 0.5 = 300. On the right edge
    // x is 800 - 50 = 750 and y is (600 - 200) * 0.2 = 80.
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::top, view, bar, 0.5), QPointF(300, 0));
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::bottom, view, bar, 1), QPointF(600, 550));
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::right, view, QSizeF(50, 200), 0.2), QPointF(750, 80));
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::left, view, QSizeF(50, 200), 1), QPointF(0, 400));

    // The bounds narrow a docking at the top, while one on the left may use the full height.
    EXPECT_EQ(fractionBoundsForEdge(ToolbarEdge::top, 0.2, 0.8), std::make_pair(0.2, 0.8));
    EXPECT_EQ(fractionBoundsForEdge(ToolbarEdge::left, 0.2, 0.8), std::make_pair(0.0, 1.0));
    EXPECT_EQ(sanitizedBounds(-1, 3), std::make_pair(0.0, 1.0));
    EXPECT_EQ(sanitizedBounds(0.7, 0.3), std::make_pair(0.0, 1.0)) << "a left bound above the right";
    EXPECT_EQ(sanitizedBounds(0.1, 0.9), std::make_pair(0.1, 0.9));
}

TEST(ToolbarGeometry, AlignedDragFractions)
{
    // The grab offset is taken from the pointer and the rest divided by the free length: (400 -
    // 100) / (800 - 200) = 0.5. In the argument order the lower bound comes before the view's
    // length and the upper bound before the toolbar's.
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(400, 100, 0, 800, 1, 200), 0.5);
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(50, 100, 0, 800, 1, 200), 0) << "raised to the least";
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(900, 100, 0.1, 800, 0.9, 200), 0.9) << "lowered to the greatest";
    // The free length is 300 - 400 = -100, so there is nothing to divide by. The result is the
    // middle, which the bounds can still raise, as to 0.6 below.
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(400, 0, 0, 300, 1, 400), 0.5) << "wider than the view";
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(400, 0, 0.6, 300, 1, 400), 0.6);
}

TEST(ToolbarGeometry, NearestEdge)
{
    const QSizeF view(800, 600);
    const QPointF p(300, 320); // top 320, right 500, bottom 280, left 300
    struct Case {
        std::optional<ToolbarEdge> preview;
        ToolbarEdge expected;
    };
    // An edge already previewed is kept while it is nearly as close as the nearest one, which
    // stops flicker. Bottom is at 280: left at 300 and top at 320 hold on, but right at 500 gives
    // way.
    for (const Case& c :
         {Case{ToolbarEdge::right, ToolbarEdge::bottom}, Case{ToolbarEdge::left, ToolbarEdge::left},
          Case{ToolbarEdge::top, ToolbarEdge::top}, Case{std::nullopt, ToolbarEdge::bottom}})
        EXPECT_EQ(nearestToolbarEdge(p, view, true, ToolbarEdge::top, c.preview), c.expected);
    // Ties go to the first of top, right, bottom, left.
    EXPECT_EQ(nearestToolbarEdge(QPointF(300, 300), QSizeF(600, 600), true, ToolbarEdge::left, std::nullopt),
              ToolbarEdge::top);
    // Bottom and left are both 100 away here, and bottom comes first in the order.
    EXPECT_EQ(nearestToolbarEdge(QPointF(100, 300), QSizeF(600, 400), true, ToolbarEdge::top, std::nullopt),
              ToolbarEdge::bottom);
    EXPECT_EQ(nearestToolbarEdge(p, view, false, ToolbarEdge::top, ToolbarEdge::top), ToolbarEdge::top)
        << "only the edge in force without multi-edge docking";
}

TEST(ToolbarGeometry, RawFractionAndDecimals)
{
    struct Raw {
        ToolbarEdge edge;
        const char* dragX;
        bool multi;
        const char* fraction;
        const char* expected;
    };
    // With multi-edge docking the stored fraction wins; if it is empty, the old drag position
    // serves the top edge and the bottom gets 0.5. Without it the stored fraction is ignored and
    // the drag position is used, or 0.5 when that is empty.
    for (const Raw& r :
         {Raw{ToolbarEdge::top, "0.3", true, "0.2", "0.2"}, Raw{ToolbarEdge::top, "0.3", true, "", "0.3"},
          Raw{ToolbarEdge::bottom, "0.3", true, "", "0.5"},
          Raw{ToolbarEdge::left, "0.3", false, "0.2", "0.3"}, Raw{ToolbarEdge::top, "", false, "0.2", "0.5"}})
        EXPECT_EQ(toolbarRawFraction(r.edge, r.dragX, r.multi, r.fraction), r.expected);

    // Several of these would pass a C-style number parser, such as nan, hex, exponents and a
    // leading plus or space. Only plain digits with an optional minus and point get through.
    for (const char* bad : {"nan", "inf", "1e999", "0x1p-1", "0.5x", "", ".", "-", "+0.5", "1e5", " 0.5"})
        EXPECT_FALSE(parseStrictDecimal(bad)) << bad;
    EXPECT_EQ(parseStrictDecimal("0.25"), 0.25);
    EXPECT_EQ(parseStrictDecimal("1"), 1.0);
    EXPECT_EQ(parseStrictDecimal("-0.5"), -0.5);

    struct Text {
        double value;
        const char* expected;
    };
    // The text is the shortest that reads back exactly, with at least one decimal and no exponent.
    // The exponent matters because parseStrictDecimal would refuse "1e-7".
    for (const Text& t :
         {Text{0.5, "0.5"}, Text{1.0, "1.0"}, Text{0, "0.0"}, Text{1.0 / 3, "0.3333333333333333"},
          Text{0.1 + 0.2, "0.30000000000000004"}, Text{1e-7, "0.0000001"}})
        EXPECT_EQ(fractionText(t.value), t.expected);
    for (const double value : {1.0 / 3, 0.1 + 0.2, 1e-7, 0.123456789})
        EXPECT_EQ(parseStrictDecimal(fractionText(value)), value) << "reads back the same";
}

TEST(ToolbarRow, ItemsFollowTheSessionAndThePeer)
{
    using I = ToolbarRowItem;
    // The full row in display order. The lists are compared whole, so moving an item fails the
    // test as much as losing one.
    const QList<I> windowsTwo{I::pin,         I::mainMonitorSwitch, I::mobileActions, I::monitorMenu,
                              I::controlMenu, I::windowsLoginPaste, I::displayMenu,   I::keyboardMenu,
                              I::chatMenu,    I::voiceCallMenu,     I::recordMenu,    I::closeMenu};
    // The fields are filled by position: connection type, platform, version, display count,
    // privacy mode key and the option for the main toolbar's monitor switch.
    ToolbarRowInputs inputs{ConnType::defaultConn, "Windows", "1.4.8", 2, "", true};
    EXPECT_EQ(toolbarRowItems(inputs), windowsTwo);

    struct Case {
        const char* name;
        std::function<void(ToolbarRowInputs&)> change;
        QList<I> absent;
    };
    const QList<Case> cases{
        {"camera view",
         [](auto& in) { in.connType = ConnType::viewCamera; },
         {I::windowsLoginPaste, I::keyboardMenu}},
        {"Linux", [](auto& in) { in.platform = "Linux"; }, {I::windowsLoginPaste}},
        {"one display", [](auto& in) { in.displayCount = 1; }, {I::mainMonitorSwitch, I::monitorMenu}},
        {"option off", [](auto& in) { in.allowMonitorSwitchMainToolbar = false; }, {I::mainMonitorSwitch}},
        {"privacy mode allowing a switch", [](auto& in) { in.privacyModeKey = "privacy_mode_impl_mag"; }, {}},
        {"privacy mode of another kind",
         [](auto& in) { in.privacyModeKey = "privacy_mode_impl_virtual_display"; },
         {I::mainMonitorSwitch, I::monitorMenu}},
        {"privacy mode on an old peer",
         [](auto& in) {
             // The same key is accepted at 1.4.8 in the case above, so the version alone makes the
             // difference.
             in.version = "1.4.7";
             in.privacyModeKey = "privacy_mode_impl_mag";
         },
         {I::mainMonitorSwitch, I::monitorMenu}},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy, so no change leaks into the next.
        ToolbarRowInputs changed = inputs;
        c.change(changed);
        QList<I> expected = windowsTwo;
        for (const I item : c.absent)
            expected.removeAll(item);
        EXPECT_EQ(toolbarRowItems(changed), expected) << c.name;
    }
    // A Mac OS peer may switch with any version and key tried here, while Linux may not even with
    // the pair that Windows accepts.
    EXPECT_TRUE(allowDisplaySwitchInPrivacyMode("Mac OS", "1.0.0", "anything"));
    EXPECT_FALSE(allowDisplaySwitchInPrivacyMode("Linux", "1.4.8", "privacy_mode_impl_mag"));
}

TEST(ToolbarTheme, ValueThumb)
{
    RectValueThumbShape thumb{20, 150, "px", {}};
    // The value runs from 20 to 150, so 0.25 gives 20 + 0.25 * 130 = 52.5.
    EXPECT_EQ(thumb.text(0.25), "53px") << "52.5 rounds away from zero";
    EXPECT_EQ(thumb.text(1), "150px");
    EXPECT_EQ(thumb.preferredSize(), QSizeF(52, 24));
    // A custom text function receives the raw 0 to 1 position, not the scaled value, and the unit
    // is still appended: 0.5 * 2 gives "1px".
    thumb.valueText = [](double t) { return QString::number(t * 2); };
    EXPECT_EQ(thumb.text(0.5), "1px");
    // Drawn centred on the thumb, in the thumb colour, else blue accent.
    QPixmap canvas(100, 40);
    canvas.fill(Qt::black);
    {
        // The inner block ends the painter before the pixmap is read.
        QPainter painter(&canvas);
        thumb.paint(painter, QPointF(50, 20), 0.5, 1, std::nullopt, std::nullopt);
    }
    const QImage image = canvas.toImage();
    // A thumb 52 by 24 centred on (50, 20) covers x from 24 to 76 and y from 8 to 32, so 27 is
    // inside it and 22 outside.
    EXPECT_EQ(image.pixelColor(27, 10), QColor(0xFF448AFF));
    EXPECT_EQ(image.pixelColor(22, 10), QColor(Qt::black)) << "52 wide";
}

} // namespace

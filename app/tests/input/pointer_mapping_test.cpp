/*
 * Checks how a pointer position in the view becomes a position on the peer's display, or nothing
 * when it is refused. autoCanvas() describes the view and map() fills in the arguments a case does
 * not vary, then calls InputModel::_handlePointerDevicePos. The tests go from the edges at scale 1
 * to scaled, shifted and scrolled views, then to unusable numbers, and end with setNearestEdge,
 * both alone and through the onExit flag.
 */
#include "models/input_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QRectF kDisplay(0, 0, 1920, 1080);
const QString kMouse = QStringLiteral("mouse");
const QString kTouch = QStringLiteral("touch");
const QString kMove;
const QString kDown = QStringLiteral("down");
const QString kUp = QStringLiteral("up");

// By default the view has the display's size at scale 1, so view and peer coordinates coincide and
// the edge cases read directly in peer pixels.
CanvasCoords autoCanvas(double scale = 1, QSizeF size = {1920, 1080})
{
    CanvasCoords canvas;
    canvas.scale = scale;
    canvas.size = size;
    canvas.scrollStyle = ScrollStyle::scrollauto;
    return canvas;
}

std::optional<QPointF> map(const CanvasCoords& canvas, double x, double y, const QString& type = kMove,
                           int buttons = 0, const QString& platform = "Linux", const QString& kind = kMouse,
                           bool onExit = false, std::optional<QRectF> rect = kDisplay)
{
    return InputModel::_handlePointerDevicePos(platform, kind, canvas, rect, type, buttons, x, y, onExit);
}

TEST(PointerMapping, SnapsAndRefusalsAtTheDisplayEdges)
{
    // The snap reaches 5 peer pixels past an edge. For a Linux peer the right edge is 1919, so
    // 1924 snaps and 1925 is refused; for a Windows peer it is 1920, so 1925 still snaps. Farther
    // out, a primary release and a touch keep their point unclamped, while presses, secondary
    // releases and hovers are refused.
    const struct {
        const char* what;
        double x, y;
        QString type;
        int buttons;
        QString platform;
        QString kind;
        std::optional<QPointF> expected;
    } cases[] = {
        {"inside", 100.7, 50.2, kMove, 0, "Linux", kMouse, QPointF(100.7, 50.2)},
        {"right, snapped to R - 1", 1921, 10, kMove, 0, "Linux", kMouse, QPointF(1919, 10)},
        {"last column", 1919, 10, kMove, 0, "Linux", kMouse, QPointF(1919, 10)},
        {"snap limit", 1924, 10, kMove, 0, "Linux", kMouse, QPointF(1919, 10)},
        {"beyond the snap", 1925, 10, kMove, 0, "Linux", kMouse, std::nullopt},
        {"a Windows peer's edge is R", 1921, 10, kMove, 0, "Windows", kMouse, QPointF(1920, 10)},
        {"a Windows peer's snap", 1925, 1085, kMove, 0, "Windows", kMouse, QPointF(1920, 1080)},
        {"left snap", -3, 10, kMove, 0, "Linux", kMouse, QPointF(0, 10)},
        {"left snap limit", -5, 10, kMove, 0, "Linux", kMouse, QPointF(0, 10)},
        {"left refusal", -6, 10, kMove, 0, "Linux", kMouse, std::nullopt},
        {"bottom snap", 10, 1082, kMove, 0, "Linux", kMouse, QPointF(10, 1079)},
        {"top refusal", 10, -6, kMove, 0, "Linux", kMouse, std::nullopt},
        {"primary release outside", 2000, 10, kUp, 1, "Linux", kMouse, QPointF(2000, 10)},
        {"secondary release outside", 2000, 10, kUp, 2, "Linux", kMouse, std::nullopt},
        {"primary press outside", 2000, 10, kDown, 1, "Linux", kMouse, std::nullopt},
        {"touch outside keeps its point", 2000, -20, kMove, 1, "Linux", kTouch, QPointF(2000, -20)},
        {"touch snaps too", 1921, -2, kMove, 1, "Linux", kTouch, QPointF(1919, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map(autoCanvas(), c.x, c.y, c.type, c.buttons, c.platform, c.kind), c.expected) << c.what;
}

TEST(PointerMapping, CanvasOffsetAndShrunkenViews)
{
    CanvasCoords canvas = autoCanvas(0.5, {960, 540});
    // The last pixels of a view at half scale reach the display's last column and row.
    EXPECT_EQ(map(canvas, 958, 100), QPointF(1916 + 1, 200));
    // 956 / 0.5 = 1912 is left as it is, four view pixels from the right edge, but 538 is two from
    // the bottom and gets one peer pixel more: 1076 + 1. In the same way 958 above becomes 1917.
    EXPECT_EQ(map(canvas, 956, 538), QPointF(1912, 1076 + 1));
    EXPECT_EQ(map(canvas, 100, 100), QPointF(200, 200));

    canvas = autoCanvas();
    canvas.x = -100;
    canvas.y = 40;
    // The offset is subtracted: 10 - (-100) = 110 and 50 - 40 = 10.
    EXPECT_EQ(map(canvas, 10, 50), QPointF(110, 10));

    // A scaled display narrower than the view is centred: 1920 * 0.25 = 480 in a 1000-wide view.
    CanvasCoords centred = autoCanvas(0.25, {1000, 270});
    centred.scrollStyle = ScrollStyle::scrollbar;
    // The margin is (1000 - 480) / 2 = 260, so x = 260 is peer column 0. One view pixel is 4 peer
    // pixels: 259 gives -4, which snaps, and 258 gives -8, which does not.
    EXPECT_EQ(map(centred, 260, 100), QPointF(0, 400));
    EXPECT_EQ(map(centred, 259, 100), QPointF(0, 400)) << "within the snap";
    EXPECT_EQ(map(centred, 258, 100), std::nullopt) << "8 peer pixels into the margin";

    // Scrolled by a fraction of the scaled display.
    CanvasCoords scrolled = autoCanvas(1, {960, 540});
    scrolled.scrollStyle = ScrollStyle::scrolledge;
    // The fractions are of the whole display, not of the scrollable rest: 0.25 * 1920 + 10 = 490
    // and 0.5 * 1080 + 20 = 560.
    scrolled.scrollX = 0.25;
    scrolled.scrollY = 0.5;
    EXPECT_EQ(map(scrolled, 10, 20), QPointF(490, 560));

    // A display that is not the first.
    EXPECT_EQ(map(autoCanvas(), 10, 20, kMove, 0, "Linux", kMouse, false, QRectF(1920, 0, 1280, 1024)),
              QPointF(1930, 20));
}

TEST(PointerMapping, BadInputMapsNowhere)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(map(autoCanvas(), nan, 10), std::nullopt);
    EXPECT_EQ(map(autoCanvas(), 10, inf), std::nullopt);
    // The position is divided by the scale, so zero, negative and non-finite scales have to be
    // refused before they yield a point.
    EXPECT_EQ(map(autoCanvas(0), 10, 10), std::nullopt);
    EXPECT_EQ(map(autoCanvas(-1), 10, 10), std::nullopt);
    EXPECT_EQ(map(autoCanvas(nan), 10, 10), std::nullopt);
    EXPECT_EQ(map(autoCanvas(inf), 10, 10), std::nullopt);
    EXPECT_EQ(map(autoCanvas(), 10, 10, kMove, 0, "Linux", kMouse, false, std::nullopt), std::nullopt)
        << "no display rectangle";
    // A touch is never refused for lying outside, but a NaN is no point.
    EXPECT_EQ(map(autoCanvas(), nan, 10, kMove, 1, "Linux", kTouch), std::nullopt);
}

TEST(PointerMapping, NearestEdgeOnExit)
{
    // Distances run to column 0 or 1919 and row 0 or 1079. Only the coordinate facing the single
    // nearest edge changes; when two edges are equally near, the point comes back untouched.
    const struct {
        double x, y;
        QPointF expected;
    } cases[] = {
        {100, 3, {100, 0}},         // top
        {3, 500, {0, 500}},         // left
        {1910, 500, {1919, 500}},   // right
        {900, 1075, {900, 1079}},   // bottom
        {5, 5, {5, 5}},             // a tie: nothing moves
        {960, 540, {960, 1079}},    // the bottom (539) is nearer than the top (540)
        {1919, 1079, {1919, 1079}}, // a tie at the corner
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InputModel::setNearestEdge(kDisplay, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    // Leaving the view near the top sends y = T.
    EXPECT_EQ(map(autoCanvas(), 100, 2, kMove, 0, "Linux", kMouse, true), QPointF(100, 0));
    // Leaving at a point outside the display still lands on its edge.
    EXPECT_EQ(map(autoCanvas(), 2500, 540, kMove, 0, "Linux", kMouse, true), QPointF(1919, 540));
}

} // namespace

// The painters, layouts, cursor rule and regions of the remote page, offscreen and without a core.
#include "recording_sink.h"

#include "common/text_utils.h"
#include "desktop/widgets/camera_raw_pointer_mouse_region.h"
#include "desktop/widgets/cursor_paint.h"
#include "desktop/widgets/image_cursor_rule.h"
#include "desktop/widgets/image_paint_layout.h"
#include "desktop/widgets/image_painter.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "desktop/widgets/remote_tab_label.h"
#include "desktop/widgets/view_style_updater.h"
#include "models/connection_type.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test builds its inputs by hand, runs one painter, layout, rule or widget and compares the
// result with values worked out in the test. The pixel tests share these eight opaque colours: a
// small frame gives each one pixel or one block, a helper renders the painter onto black, and
// single pixels are read back. The layout and cursor tests change one inputs struct step by step,
// so later expectations depend on earlier assignments. The widget tests send Qt events and read
// what reached a RecordingSink, which is declared before the widget that refers to it so that it
// outlives it.
constexpr QRgb kColours[8] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00,
                              0xffff00ff, 0xff00ffff, 0xff808080, 0xffffffff};

// 4 x 2 peer pixels, each its own colour.
QImage frame()
{
    // setPixel() takes a QRgb and pixel() returns one, so comparisons with kColours hold whatever
    // byte order the format stores.
    QImage image(4, 2, QImage::Format_RGBA8888);
    // Row by row: i = 5 lands at column 5 % 4 = 1, row 5 / 4 = 1.
    for (int i = 0; i < 8; ++i)
        image.setPixel(i % 4, i / 4, kColours[i]);
    return image;
}

// The same colours in blocks of 4 x 4 peer pixels: the block centres survive filtering.
QImage blockFrame()
{
    QImage image(16, 8, QImage::Format_RGBA8888);
    // Integer division finds the block: x = 9, y = 5 gives 9 / 4 + 4 * (5 / 4) = 2 + 4 = 6, the
    // same index that pixel (2, 1) has in frame().
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, kColours[(x / 4) + 4 * (y / 4)]);
    return image;
}

// Renders into a black image of the view's size. Pixels the painter leaves alone read back as
// black, which is how the tests find the frame's borders and notice that nothing was drawn.
QImage paint(const ImagePainter& painter, QSize size)
{
    QImage target(size, QImage::Format_RGBA8888);
    target.fill(Qt::black);
    QPainter surface(&target);
    painter.paint(surface, QSizeF(size));
    return target;
}

TEST(ImagePainter, DrawsTheFrameAtTheTruncatedOffsetAndTheScale)
{
    const QImage image = frame();
    // Unscaled: offset 2.7 truncates to 2, -0.9 toward zero to 0.
    const QImage at1 = paint({&image, 2.7, -0.9, 1}, QSize(8, 4));
    // The frame covers columns 2 to 5 and rows 0 to 1, so this pixel and the one at (2, 2) touch
    // its left and lower borders.
    EXPECT_EQ(at1.pixel(1, 0), qRgb(0, 0, 0)) << "left of the frame stays black";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at1.pixel(2 + i % 4, i / 4), kColours[i]) << i;
    EXPECT_EQ(at1.pixel(2, 2), qRgb(0, 0, 0)) << "below the frame stays black";

    // At scale 3 the offset is in the scaled space: 2.7 -> 2 -> 6 view pixels; a block of 4 peer
    // pixels covers 12 view pixels.
    const QImage blocks = blockFrame();
    const QImage at3 = paint({&blocks, 2.7, 0, 3}, QSize(60, 30));
    // The block centres: i = 3 reads x = 6 + 36 + 6 = 48, y = 6. Each lies 6 view pixels from its
    // block's edges, out of reach of the smoothing.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at3.pixel(6 + 12 * (i % 4) + 6, 12 * (i / 4) + 6), kColours[i]) << i;
    // The frame spans x 6 to 53 here: 3 lies left of it and 57 right of it.
    EXPECT_EQ(at3.pixel(3, 6), qRgb(0, 0, 0));
    EXPECT_EQ(at3.pixel(6 + 48 + 3, 6), qRgb(0, 0, 0)) << "right of the frame stays black";
}

// A null image and a NaN in either offset must each leave the target untouched. The pixel read is
// where the frame's first, red pixel would land at offset 0.
TEST(ImagePainter, NothingWithoutAnImageOrWithANanOffset)
{
    const QImage image = frame();
    for (const ImagePainter& painter :
         {ImagePainter{nullptr, 0, 0, 1}, ImagePainter{&image, std::nan(""), 0, 1},
          ImagePainter{&image, 0, std::nan(""), 1}}) {
        const QImage out = paint(painter, QSize(4, 2));
        EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 0));
    }
}

TEST(ImagePainter, FilterFollowsTheScale)
{
    using F = ImagePainter::FilterQuality;
    // The cases fix the bands on both sides of 1: 0.9991 is off by 0.0009 and stays unfiltered,
    // 0.998 is off by 0.002 and is filtered. Medium still holds at 10 and high applies at 12; the
    // exact change between them is not pinned.
    const std::vector<std::pair<double, F>> cases = {{1.0, F::none},     {1.0004, F::none}, {0.9991, F::none},
                                                     {0.998, F::medium}, {1.5, F::medium},  {10, F::medium},
                                                     {12, F::high}};
    for (const auto& [scale, quality] : cases)
        EXPECT_EQ(ImagePainter::filterQuality(scale), quality) << scale;
    // Unfiltered at 1.0004: a hard edge between two colours, no blend.
    const QImage image = frame();
    // Over 4 pixels the scale adds only 4 * 0.0004 = 0.0016 pixel, so each view pixel still shows
    // one peer pixel.
    const QImage sharp = paint({&image, 0, 0, 1.0004}, QSize(4, 2));
    EXPECT_EQ(sharp.pixel(1, 0), image.pixel(1, 0));
    // The centre of view pixel 1 maps to 1.5 / 1.5 = 1.0, exactly on the edge between the first
    // two colours, so filtering has to mix them.
    const QImage smooth = paint({&image, 0, 0, 1.5}, QSize(6, 3));
    EXPECT_NE(smooth.pixel(1, 0), image.pixel(0, 0)) << "medium filtering blends neighbours";
}

TEST(ImagePaintLayout, ScrollBarAndFitCases)
{
    ImagePaintLayout::Inputs in;
    in.scrollStyle = ScrollStyle::scrollbar;
    in.imageOverflow = true;
    in.viewSize = QSizeF(1000, 600);
    in.displayWidth = 1920;
    in.displayHeight = 1080;
    // The offsets that centre the display: (1000 - 1920) / 2 = -460 and (600 - 1080) / 2 = -240.
    // The scroll layout does not use them for painting, the fit layout below returns them.
    in.canvasX = -460;
    in.canvasY = -240;
    ImagePaintLayout both = ImagePaintLayout::compute(in);
    EXPECT_EQ(both.mode, ImagePaintLayout::Mode::scroll);
    EXPECT_TRUE(both.horizontalScroll);
    EXPECT_TRUE(both.verticalScroll);
    EXPECT_EQ(both.area, QSizeF(1920, 1080));
    EXPECT_EQ(both.painterX, 0) << "the scroll layout paints from the origin";

    // 800 now fits into 1000 while 1080 still exceeds 600. Each axis decides for itself, and the
    // axis that fits is centred by a spacer of (1000 - 800) / 2 = 100.
    in.displayWidth = 800;
    const ImagePaintLayout tall = ImagePaintLayout::compute(in);
    EXPECT_FALSE(tall.horizontalScroll);
    EXPECT_TRUE(tall.verticalScroll);
    EXPECT_EQ(tall.leftSpacer, 100);

    in.displayWidth = 801; // (1000 - 801) / 2 = 99.5: the integer part
    EXPECT_EQ(ImagePaintLayout::compute(in).leftSpacer, 99);

    // The image still overflows here, so the style alone turns the scroll layout into the fit
    // layout.
    in.scrollStyle = ScrollStyle::scrollauto;
    const ImagePaintLayout fit = ImagePaintLayout::compute(in);
    EXPECT_EQ(fit.mode, ImagePaintLayout::Mode::fit);
    EXPECT_EQ(fit.painterX, -460);
    EXPECT_EQ(fit.painterY, -240);

    // This style shares the scroll layout with the scrollbar style.
    in.scrollStyle = ScrollStyle::scrolledge;
    EXPECT_EQ(ImagePaintLayout::compute(in).mode, ImagePaintLayout::Mode::scroll);

    // The overflow is turned off together with the width, so the empty view is tested outside the
    // scroll case.
    in.imageOverflow = false;
    in.viewSize = QSizeF(0, 600);
    EXPECT_EQ(ImagePaintLayout::compute(in).mode, ImagePaintLayout::Mode::nothing) << "a zero-width view";
}

TEST(ImagePaintLayout, LinuxPeerFramesComeAtTheDisplayScale)
{
    ImagePaintLayout::Inputs in;
    in.viewSize = QSizeF(800, 600);
    in.scale = 0.5;
    in.canvasX = 10;
    in.canvasY = 20;
    in.peerLinux = true;
    in.shownDisplays = 1;
    in.firstDisplayScale = 2;
    const ImagePaintLayout layout = ImagePaintLayout::compute(in);
    // The frame already comes enlarged by the display's scale, so the painter uses 0.5 / 2 = 0.25.
    // The offsets are in the painter's scaled space and are divided by that value: 10 / 0.25 = 40
    // and 20 / 0.25 = 80.
    EXPECT_DOUBLE_EQ(layout.painterScale, 0.25);
    EXPECT_DOUBLE_EQ(layout.painterX, 40);
    EXPECT_DOUBLE_EQ(layout.painterY, 80);
    // Dividing by 0.5 as it stands would double the painter's scale to 1; with the floor of 1 it
    // stays 0.5 / 1 = 0.5.
    in.firstDisplayScale = 0.5; // below 1 counts as 1
    EXPECT_DOUBLE_EQ(ImagePaintLayout::compute(in).painterScale, 0.5);
}

TEST(ImagePaintLayout, TwoTexturesSideBySide)
{
    const QList<QRectF> displays = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 720)};
    // With -1 as the current display, each texture takes its position in the list as its display.
    // Places are scaled first and then moved by the canvas offset: the second starts at 1920 * 0.5
    // + 5 = 965 and is 1280 * 0.5 = 640 wide.
    const auto placed = ImagePaintLayout::textureLayout(displays, {1, 1}, QRectF(0, 0, 3200, 1080), -1,
                                                        QPointF(5, 7), 0.5, false);
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0].display, 0);
    EXPECT_EQ(placed[1].display, 1);
    EXPECT_EQ(placed[0].rect, QRectF(5, 7, 960, 540));
    EXPECT_EQ(placed[1].rect, QRectF(965, 7, 640, 360));
    // The list has one entry, but the current display is 1, and the result must carry 1, not the
    // list index 0. The rectangle's origin is subtracted, 1920 - 1920 = 0, and the display's scale
    // of 2 halves the size: 1280 / 2 = 640.
    const auto one = ImagePaintLayout::textureLayout({displays[1]}, {2}, QRectF(1920, 0, 1280, 720), 1,
                                                     QPointF(), 1, true);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].display, 1) << "a single display keeps the current display's control";
    EXPECT_EQ(one[0].rect, QRectF(0, 0, 640, 360)) << "Linux: drawn at the scale over the display's";
}

TEST(ImageCursorRule, Table)
{
    using K = ImageCursorRule::Kind;
    struct Case {
        const char* name;
        ImageCursorRule::Inputs in;
        K kind;
    };
    // The baseline of most rows: the pointer is over the image and the other inputs keep their
    // defaults. Changing a default in Inputs can therefore change what these rows test.
    ImageCursorRule::Inputs over;
    over.cursorOverImage = true;
    // Works on a copy, so a row's change does not leak into the rows after it.
    auto with = [&](auto change) {
        ImageCursorRule::Inputs in = over;
        change(in);
        return in;
    };
    const std::vector<Case> cases = {
        {"not over the image", ImageCursorRule::Inputs{}, K::defer},
        {"embedded cursor", with([](auto& in) { in.cursorEmbedded = true; }), K::none},
        {"relative mode", with([](auto& in) { in.relativeMouseMode = true; }), K::none},
        {"remote cursor moved", with([](auto& in) { in.remoteCursorMoved = true; }), K::none},
        {"no cursor data yet", over, K::arrow},
        {"cursor data", with([](auto& in) { in.hasCursorData = true; }), K::custom},
        {"keyboard disabled", with([](auto& in) { in.keyboardEnabled = false; }), K::forbidden},
        {"keyboard disabled, moved", with([](auto& in) {
             // Two conditions that ask for different results at once: this row pins that the
             // disabled keyboard is decided before the moved remote cursor.
             in.keyboardEnabled = false;
             in.remoteCursorMoved = true;
         }),
         K::forbidden},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageCursorRule::choose(c.in).kind, c.kind) << c.name;

    ImageCursorRule::Inputs zoom = over;
    zoom.zoomCursor = true;
    zoom.scale = 1.5;
    zoom.devicePixelRatio = 2;
    EXPECT_EQ(ImageCursorRule::choose(zoom).cursorScale, 1) << "zoom needs the adaptive style";
    // With both conditions met the cursor grows by the view's scale and the screen's ratio: 1.5 *
    // 2 = 3.
    zoom.adaptiveViewStyle = true;
    EXPECT_EQ(ImageCursorRule::choose(zoom).cursorScale, 3);
}

TEST(CursorPaint, PlacementByStyle)
{
    CursorPaint::Inputs in;
    in.cursorX = 110;
    in.cursorY = 60;
    in.originX = 10;
    in.originY = 10;
    in.hotspot = QPointF(4, 2);
    in.canvasX = 20;
    in.canvasY = 30;
    in.scale = 2;
    // The cursor relative to the display is (110 - 10, 60 - 10) = (100, 50), less the hotspot (96,
    // 48). Scaled by 2 and moved by the canvas, that is (212, 126). The painter's scale stays 1,
    // so the picture keeps its size.
    auto placed = CursorPaint::place(in);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->position, QPointF((100 - 4) * 2 + 20, (50 - 2) * 2 + 30));
    EXPECT_EQ(placed->painterScale, 1);

    // Now the painter itself scales by 2, so the position is given in its units: 96 + 20 / 2 = 106
    // and 48 + 30 / 2 = 63. Doubled, that is (212, 126) again: zooming changes the picture's size,
    // not its place.
    in.zoomCursor = true;
    placed = CursorPaint::place(in);
    EXPECT_EQ(placed->position, QPointF(100 - 4 + 10, 50 - 2 + 15));
    EXPECT_EQ(placed->painterScale, 2);

    // In this mode the x offset comes from the scrolled fraction of the displays' scaled width:
    // -(400 * 2) * 0.25 = -200, in painter units -100, so x is 96 - 100 = -4. The canvas value -5
    // would have given 93.5.
    in.original = true;
    in.scrollbar = true;
    in.canvasX = -5;
    in.scrollX = 0.25;
    // The scroll offset needs the width of the displays, so without their rectangle there is no
    // position at all and the result is empty.
    EXPECT_FALSE(CursorPaint::place(in)) << "no displays rectangle";
    in.displaysRect = QRectF(0, 0, 400, 300);
    placed = CursorPaint::place(in);
    EXPECT_EQ(placed->position.x(), 100 - 4 + (-(400 * 2) * 0.25) / 2);
}

TEST(ViewStyleUpdater, SizeChangesWithinOneTurnGiveOneUpdateWithTheLastSize)
{
    RecordingSink sink;
    int updates = 0;
    ViewStyleUpdater updater([&] { ++updates; }, sink, new QWidget);
    updater.show();
    QCoreApplication::processEvents();
    // Showing the widget can cause an update of its own. It has run by now, and clearing both
    // records leaves only the resizes below to be counted.
    updates = 0;
    sink.calls.clear();
    updater.resize(100, 50);
    updater.resize(300, 200);
    updater.resize(640, 480);
    EXPECT_EQ(updates, 0) << "not inside the turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(sink.calls, QStringList{"size 640x480"});
    EXPECT_EQ(updater.child()->size(), QSize(640, 480));
    updater.resize(640, 480);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1) << "the same size again is no change";
}

TEST(ViewStyleUpdater, AGoneUpdaterDoesNothing)
{
    RecordingSink sink;
    int updates = 0;
    // A null child is allowed, and the updater has no parent, so the test deletes it itself.
    auto* updater = new ViewStyleUpdater([&] { ++updates; }, sink, nullptr);
    updater->show();
    updater->resize(10, 10);
    // Deleted while its update is still waiting for the event loop. The waiting call must notice
    // this, or it would use the destroyed updater.
    delete updater;
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(sink.calls.isEmpty());
}

TEST(RawPointerMouseRegion, ForwardsEveryPointerEvent)
{
    RecordingSink sink;
    QStringList handlers;
    RawPointerMouseRegion::Handlers h;
    h.onEnter = [&] { handlers.append("enter"); };
    h.onExit = [&](QPointF last) {
        handlers.append(QStringLiteral("exit %1,%2").arg(last.x()).arg(last.y()));
    };
    h.onPointerDown = [&] { handlers.append("pointerDown"); };
    // Below a 30 px bar of its window, as the image lies below the tab bar.
    QWidget window;
    window.resize(200, 130);
    auto* regionInWindow = new RawPointerMouseRegion(sink, new QWidget, h, &window);
    RawPointerMouseRegion& region = *regionInWindow;
    // The 30 pixels above the region make local and window positions differ, so the exit position
    // below shows which of the two is reported.
    region.setGeometry(0, 30, 200, 100);
    window.show();
    // The child covers the region. If it took mouse events itself, the region would not see them
    // first.
    EXPECT_TRUE(region.child()->testAttribute(Qt::WA_TransparentForMouseEvents));

    QTest::mouseMove(&region, QPoint(10, 10));
    QTest::mousePress(&region, Qt::LeftButton, {}, QPoint(20, 10));
    // A move without a changed button but with the left one held is a drag and is recorded as
    // "move"; the free move before the press is "hover".
    QMouseEvent drag(QEvent::MouseMove, QPointF(30, 12), QPointF(30, 12), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&region, &drag);
    QTest::mouseRelease(&region, Qt::LeftButton, {}, QPoint(40, 15));
    // Qt passes a wheel event that is not accepted on to the parent widget, so accepting it
    // matters as much as forwarding it.
    QWheelEvent wheel(QPointF(40, 15), QPointF(40, 15), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&region, &wheel);
    EXPECT_TRUE(wheel.isAccepted()) << "the wheel goes to the peer, not to a scroll view";
    // A leave event carries no position. The region has to remember the last one, (40, 15) at the
    // release and the wheel, which is (40, 45) in the window.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&region, &leave);

    EXPECT_EQ(sink.calls, (QStringList{"hover", "down", "move", "up", "signal"}));
    ASSERT_FALSE(handlers.isEmpty());
    EXPECT_EQ(handlers.first(), "enter");
    EXPECT_EQ(handlers.count("pointerDown"), 1);
    EXPECT_EQ(handlers.last(), "exit 40,45") << "the exit takes the last position, in the window";
}

TEST(CameraRawPointerMouseRegion, PressSendsNothingHoverMovesTheCanvas)
{
    RecordingSink sink;
    int downs = 0;
    QWidget parent;
    parent.resize(200, 200);
    // Only the third handler is set; the region has to work with the enter and exit handlers
    // empty.
    auto* region = new CameraRawPointerMouseRegion(sink, new QWidget, {{}, {}, [&] { ++downs; }}, &parent);
    region->setGeometry(0, 0, 200, 200);
    parent.show();
    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(5, 5));
    // The local y is 40 and the window y is -3, so the expected 0 can only come from the window
    // position after its lower bound is applied.
    QMouseEvent hover(QEvent::MouseMove, QPointF(30, 40), QPointF(30, -3), QPointF(30, -3), Qt::NoButton,
                      Qt::NoButton, {});
    QApplication::sendEvent(region, &hover);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(sink.calls, QStringList{"cameraHover 30,0"})
        << "a window position above the view is raised to 0";
}

TEST(RawKeyFocusScope, TakesEveryKeyTabIncluded)
{
    RecordingSink sink;
    QList<bool> focus;
    QWidget window;
    auto* scope = new RawKeyFocusScope(
        sink, [&](bool focused) { focus.append(focused); }, new QWidget, &window);
    // A second widget that accepts focus gives Tab somewhere to go. Without it the focus check
    // below would prove little.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // A widget gets the keyboard focus only in the active window, and no window manager activates
    // this one.
    QApplication::setActiveWindow(&window);
    scope->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(scope, Qt::Key_Tab);
    QTest::keyClick(scope, Qt::Key_A);
    EXPECT_TRUE(scope->hasFocus()) << "Tab does not move the focus away";
    EXPECT_EQ(sink.keys, (QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_A, Qt::Key_A})) << "press and release";
    ASSERT_FALSE(focus.isEmpty());
    EXPECT_TRUE(focus.first());
}

TEST(RemoteTabLabel, BadgeAndTooltip)
{
    ConnectionType type;
    type.setSecure(true);
    type.setDirect(false);
    type.setStreamType(QStringLiteral("UDP"));
    EXPECT_EQ(RemoteTabLabel::badgeAsset(type), QStringLiteral("assets/secure_relay.svg"));
    type.setSecure(false);
    type.setDirect(true);
    EXPECT_EQ(RemoteTabLabel::badgeAsset(type), QStringLiteral("assets/insecure.svg"));

    // The function puts all three parts of the type into the text, so the expected strings show
    // which values reached it.
    RemoteTabLabel::Texts texts;
    texts.fingerprintTitle = QStringLiteral("Fingerprint");
    texts.connectionText = [](bool secure, bool direct, const QString& stream) {
        return QStringLiteral("%1/%2/%3").arg(secure ? "true" : "false", direct ? "true" : "false", stream);
    };
    // An empty fingerprint is shown as N/A.
    EXPECT_EQ(RemoteTabLabel::tooltip(type, QString(), texts),
              QStringLiteral("false/true/UDP\nFingerprint:\nN/A"));
    const QString print = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH"); // 44 characters
    EXPECT_EQ(RemoteTabLabel::tooltip(type, print, texts),
              QStringLiteral("false/true/UDP\nFingerprint:\n") + print.left(39) + "\n" + print.mid(39))
        << "broken after the 39th character, none dropped";
    // The limit lies above the break position: 44 characters are split into 39 and 5, 40 are not
    // split. Section 2 is all that follows the type line and the title line.
    const QString forty = print.left(40);
    EXPECT_EQ(RemoteTabLabel::tooltip(type, forty, texts).section('\n', 2), forty)
        << "40 characters stay whole";
}

TEST(RemoteTabLabel, PlainRowUntilTheConnectionTypeIsKnown)
{
    ConnectionType type;
    Observable<QString> fingerprint;
    // The label is built before the type is known and must follow later changes of both the type
    // and the fingerprint. Its texts are empty, so it also has to work without a connectionText
    // function.
    RemoteTabLabel label(new QWidget, new QWidget, type, fingerprint, nullptr, {});
    EXPECT_TRUE(label.badge()->isHidden());
    type.setSecure(true);
    type.setDirect(true);
    type.setStreamType(QStringLiteral("TCP"));
    EXPECT_FALSE(label.badge()->isHidden());
    EXPECT_FALSE(label.badge()->pixmap().isNull()) << "the badge picture is drawn";
    // Qt shows a tool tip that looks like HTML as rich text, so the expected value passes through
    // plainToolTip() as well.
    fingerprint.set(QStringLiteral("ab"));
    EXPECT_EQ(label.badge()->toolTip(), plainToolTip(RemoteTabLabel::tooltip(type, "ab", {})))
        << "the peer's fingerprint shown as text";
}

} // namespace

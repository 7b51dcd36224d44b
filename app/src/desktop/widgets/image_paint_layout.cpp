/*
 * Turns the canvas state into numbers a painter can use. The first function chooses between a fit
 * layout, placed by the canvas offset, and a scroll layout, which has the frame's full scaled size
 * and is centred by spacers. The second places one rectangle per display for texture views. Both
 * depend on their arguments alone and keep no state.
 */
#include "desktop/widgets/image_paint_layout.h"

#include <cmath>

ImagePaintLayout ImagePaintLayout::compute(const Inputs& in)
{
    ImagePaintLayout layout;
    const bool scrollViews = in.imageOverflow && (in.scrollStyle == ScrollStyle::scrollbar ||
                                                  in.scrollStyle == ScrollStyle::scrolledge);
    if (!scrollViews) {
        // An empty view returns the defaults, so the mode stays nothing.
        if (in.viewSize.width() <= 0 || in.viewSize.height() <= 0)
            return layout;
        // On a Linux peer, scale 1 with a display scale of 2 gives r = 0.5; display scales below 1
        // count as 1.
        double r = in.scale;
        // A Linux peer's frames come at its display's scale.
        if (in.peerLinux && in.shownDisplays > 0)
            r = in.scale / (in.firstDisplayScale > 1 ? in.firstDisplayScale : 1);
        layout.mode = Mode::fit;
        // The offset is applied after scaling, so it is divided first: canvasX 100 at r = 0.5
        // becomes 200, which lands on 100 again.
        layout.painterX = in.canvasX / r;
        layout.painterY = in.canvasY / r;
        layout.painterScale = r;
        layout.area = in.viewSize;
        return layout;
    }
    const QSizeF size(in.displayWidth * in.scale, in.displayHeight * in.scale);
    layout.mode = Mode::scroll;
    layout.painterScale = in.scale;
    layout.area = size;
    layout.horizontalScroll = in.viewSize.width() < size.width();
    layout.verticalScroll = in.viewSize.height() < size.height();
    if (!layout.horizontalScroll)
        layout.leftSpacer = std::trunc((in.viewSize.width() - size.width()) / 2);
    if (!layout.verticalScroll)
        layout.topSpacer = std::trunc((in.viewSize.height() - size.height()) / 2);
    return layout;
}

QList<ImagePaintLayout::TexturePlacement> ImagePaintLayout::textureLayout(const QList<QRectF>& displays,
                                                                          const QList<double>& displayScales,
                                                                          const QRectF& displaysRect,
                                                                          int currentDisplay, QPointF offset,
                                                                          double s, bool peerLinux)
{
    QList<TexturePlacement> placements;
    for (int i = 0; i < displays.size(); ++i) {
        const QRectF& display = displays[i];
        const double displayScale = i < displayScales.size() ? displayScales[i] : 1;
        const double e = peerLinux ? s / (displayScale > 1 ? displayScale : 1) : s;
        TexturePlacement placement;
        placement.display = currentDisplay == -1 ? i : currentDisplay;
        // Positions scale by s but sizes by e. With s = 1 and a Linux display scale of 2, a
        // display 3840 wide at x = 1920 stays at 1920 and is drawn 1920 wide.
        placement.rect = QRectF((display.x() - displaysRect.left()) * s + offset.x(),
                                (display.y() - displaysRect.top()) * s + offset.y(), display.width() * e,
                                display.height() * e);
        placements.append(placement);
    }
    return placements;
}

// Where and how large the peer's frame is painted inside the image view.
#pragma once

#include "models/scroll_style.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

struct ImagePaintLayout {
    enum class Mode { nothing, fit, scroll };

    struct Inputs {
        double canvasX = 0;
        double canvasY = 0;
        double scale = 1; // the canvas's scale
        QSizeF viewSize;  // the canvas's view size
        ScrollStyle scrollStyle = ScrollStyle::scrollauto;
        bool imageOverflow = false;
        double displayWidth = 0; // the shown displays' size in peer pixels
        double displayHeight = 0;
        bool peerLinux = false;
        int shownDisplays = 0;
        double firstDisplayScale = 1;
    };

    Mode mode = Mode::nothing;
    // The frame painter's offset (in its scaled space) and scale, and the area it paints.
    double painterX = 0;
    double painterY = 0;
    double painterScale = 1;
    QSizeF area;
    // Scroll layout only: the centring spacers where the image fits one way, and which way scrolls.
    double leftSpacer = 0;
    double topSpacer = 0;
    bool horizontalScroll = false;
    bool verticalScroll = false;

    static ImagePaintLayout compute(const Inputs& in);

    // One texture view of the texture layout: the display index its control belongs to and where it sits.
    struct TexturePlacement {
        int display = 0;
        QRectF rect;
    };
    // The shown displays (peer coordinates, each with its scale) placed relative to the displays
    // rectangle at scale `s` from offset `offset`; a Linux peer's display is drawn at s / its scale.
    // `currentDisplay` -1 gives each display its own index.
    static QList<TexturePlacement> textureLayout(const QList<QRectF>& displays,
                                                 const QList<double>& displayScales,
                                                 const QRectF& displaysRect, int currentDisplay,
                                                 QPointF offset, double s, bool peerLinux);
};

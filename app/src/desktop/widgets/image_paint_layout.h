// Where and how large the peer's frame is painted inside the image view.
#pragma once

#include "models/scroll_style.h"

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
};

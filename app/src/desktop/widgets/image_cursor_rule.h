// Which mouse cursor shows over the peer's image.
#pragma once

struct ImageCursorRule {
    enum class Kind {
        defer,     // the surrounding view's cursor
        none,      // no cursor
        custom,    // the cursor model's current cursor image
        arrow,     // the system's basic arrow (no cursor image yet)
        forbidden, // the predefined forbidden cursor
    };

    struct Inputs {
        bool cursorOverImage = false;
        bool cursorEmbedded = false;
        bool relativeMouseMode = false;
        bool keyboardEnabled = true;
        bool remoteCursorMoved = false;
        bool hasCursorData = false;
        bool zoomCursor = false;
        bool adaptiveViewStyle = false;
        double scale = 1;
        double devicePixelRatio = 1;
    };

    Kind kind = Kind::defer;
    double cursorScale = 1;

    static ImageCursorRule choose(const Inputs& in);
};

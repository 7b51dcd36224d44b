// What the canvas needs of the window that shows a session: its logical size and pixel ratio.
#pragma once

#include <QSizeF>

// Implemented by the window instance over its frame; tests script it. UI thread only.
class SessionWindow {
public:
    virtual ~SessionWindow() = default;
    // The window's size in logical pixels.
    virtual QSizeF logicalSize() const = 0;
    virtual double devicePixelRatio() const = 0;
    // The system's padding above the window's content (0 on the desktop).
    virtual double topSystemPadding() const = 0;
};

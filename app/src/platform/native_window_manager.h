// The window manager of one instance's own native window.
#pragma once

#include "platform/window_frame.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QScreen;

struct WindowOptions {
    std::optional<QSizeF> size; // none: keep
    bool center = false;
    bool alwaysOnTop = false;
    QColor backgroundColor = Qt::transparent;
    bool skipTaskbar = false;
    bool titleBarHidden = true;
};

struct ScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    double scaleFactor = 1.0;
};

// A point of a work area a window is placed at, or a corner a resize keeps.
enum class WindowAlignment { topLeft, topRight, bottomLeft, bottomRight, center };

// Not owning: the frame belongs to the multi-window facility, which may delete it before this
// manager goes; once it is gone every operation does nothing and every query answers empty. UI
// thread only.
class NativeWindowManager {
public:
    explicit NativeWindowManager(WindowFrame* frame) : m_frame(frame) {}

    // Null once the facility deleted the frame.
    WindowFrame* frame() const { return m_frame.data(); }

    void ensureInitialized();
    // Applies the options; the window is ready to show when this returns.
    void waitUntilReadyToShow(const WindowOptions& options);
    void show();
    void hide();
    void focus();
    void minimize();
    void restore();
    void maximize();
    bool isMaximized() const;
    bool isMinimized() const;
    bool isVisible() const;
    void setFullScreen(bool fullscreen);
    bool isFullScreen() const;
    void setOpacity(double opacity);
    double opacity() const;
    void setTitle(const QString& title);
    QString title() const;
    void setResizable(bool resizable);
    bool isResizable() const { return m_resizable; }
    void setAlwaysOnTop(bool onTop);
    void setSize(const QSizeF& size);
    QSizeF size() const;
    void setPosition(const QPointF& position);
    QPointF position() const;
    QRectF bounds() const;
    void center();
    // Sizes the window and places it at `alignment` of the work area of the display under the
    // pointer, else of the primary display.
    void setAlignment(const QSizeF& size, WindowAlignment alignment);
    // Resizes keeping `corner` of the window's frame where it is.
    void resizeKeeping(const QSizeF& size, WindowAlignment corner);
    // The pointer's position in logical pixels (QCursor::pos unless a test sets another).
    std::function<QPoint()> pointerPosition;
    void setPreventClose(bool prevent);
    void close();
    QList<ScreenInfo> getScreens() const;
    // The frame's own resize areas: top-left, top and top-right, `size` thick.
    void setResizeEdgeSize(double size);

private:
    QPointer<WindowFrame> m_frame; // not owned
    bool m_resizable = true;
};

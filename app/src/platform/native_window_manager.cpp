/*
 * Passes one instance's window operations to a frame held by a weak pointer, which is tested
 * before each use because the frame can be deleted first. Every size change goes through setSize,
 * which knows whether the window is fixed, so the start options, setAlignment and resizeKeeping
 * also work on a window that is not resizable. Both placing methods resize first, then compute the
 * position from the size the frame really took. Geometry here is in logical pixels, unlike the
 * physical pixels of MultiWindowFacility::getFrame and setFrame.
 */
#include "platform/native_window_manager.h"

#include "platform/multi_window_facility.h"
#include "platform/window_frame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

void NativeWindowManager::ensureInitialized()
{
    if (!m_frame)
        return;
    m_frame->setAttribute(Qt::WA_QuitOnClose, false);
}

void NativeWindowManager::waitUntilReadyToShow(const WindowOptions& options)
{
    if (!m_frame)
        return;
    m_frame->setTitleBarHidden(options.titleBarHidden);
    m_frame->setBackgroundColor(options.backgroundColor);
    // Changing a window flag makes Qt hide a widget that is showing, so these options belong
    // before show().
    m_frame->setWindowFlag(Qt::Tool, options.skipTaskbar);
    setAlwaysOnTop(options.alwaysOnTop);
    // The size comes before centring, because center() works from the current geometry; the other
    // way round the window would grow away from the middle.
    if (options.size)
        setSize(*options.size);
    if (options.center)
        center();
}

void NativeWindowManager::show()
{
    if (!m_frame)
        return;
    m_frame->show();
}

void NativeWindowManager::hide()
{
    if (!m_frame)
        return;
    m_frame->hide();
}

void NativeWindowManager::focus()
{
    if (!m_frame)
        return;
    m_frame->raise();
    m_frame->activateWindow();
}

void NativeWindowManager::minimize()
{
    if (!m_frame)
        return;
    m_frame->setWindowState(m_frame->windowState() | Qt::WindowMinimized);
}

void NativeWindowManager::restore()
{
    if (!m_frame)
        return;
    // Both bits are cleared, so a window minimized from the maximized state comes back at its
    // normal size; a full-screen bit is left as it is.
    m_frame->setWindowState(m_frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void NativeWindowManager::maximize()
{
    if (!m_frame)
        return;
    m_frame->setWindowState((m_frame->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

bool NativeWindowManager::isMaximized() const
{
    if (!m_frame)
        return false;
    return m_frame->windowState().testFlag(Qt::WindowMaximized);
}

bool NativeWindowManager::isMinimized() const
{
    if (!m_frame)
        return false;
    return m_frame->windowState().testFlag(Qt::WindowMinimized);
}

bool NativeWindowManager::isVisible() const
{
    if (!m_frame)
        return false;
    return m_frame->isVisible();
}

void NativeWindowManager::setFullScreen(bool fullscreen)
{
    if (!m_frame)
        return;
    const auto state = m_frame->windowState();
    m_frame->setWindowState(fullscreen ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
}

bool NativeWindowManager::isFullScreen() const
{
    if (!m_frame)
        return false;
    return m_frame->windowState().testFlag(Qt::WindowFullScreen);
}

void NativeWindowManager::setOpacity(double opacity)
{
    if (!m_frame)
        return;
    m_frame->setWindowOpacity(opacity);
}

double NativeWindowManager::opacity() const
{
    if (!m_frame)
        return 0;
    return m_frame->windowOpacity();
}

void NativeWindowManager::setTitle(const QString& title)
{
    if (!m_frame)
        return;
    m_frame->setWindowTitle(title);
}

QString NativeWindowManager::title() const
{
    if (!m_frame)
        return {};
    return m_frame->windowTitle();
}

void NativeWindowManager::setResizable(bool resizable)
{
    if (!m_frame)
        return;
    m_resizable = resizable;
    if (resizable) {
        // setFixedSize pins the minimum and the maximum to one value; these two calls open both
        // limits again, replacing any others the frame had.
        m_frame->setMinimumSize(0, 0);
        m_frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_frame->setFixedSize(m_frame->size());
    }
}

void NativeWindowManager::setAlwaysOnTop(bool onTop)
{
    if (!m_frame)
        return;
    // Leaving early when nothing changes spares a visible window the hide and show that follow.
    if (m_frame->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool wasVisible = m_frame->isVisible();
    m_frame->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // setWindowFlag hid the window, so it is shown again, but only if it was visible before: a
    // hidden one must not pop up.
    if (wasVisible)
        m_frame->show();
}

void NativeWindowManager::setSize(const QSizeF& size)
{
    if (!m_frame)
        return;
    const QSize whole = size.toSize();
    // A plain resize is clamped to the fixed limits: a window fixed at 300 x 200 would ignore 400
    // x 300. Setting the fixed size moves the limits along with it.
    if (!m_resizable)
        m_frame->setFixedSize(whole);
    else
        m_frame->resize(whole);
}

QSizeF NativeWindowManager::size() const
{
    if (!m_frame)
        return {};
    return m_frame->size();
}

void NativeWindowManager::setPosition(const QPointF& position)
{
    if (!m_frame)
        return;
    m_frame->move(position.toPoint());
}

QPointF NativeWindowManager::position() const
{
    if (!m_frame)
        return {};
    // pos() includes the window system's decoration while geometry() in bounds() leaves it out, so
    // the two corners differ on a decorated window.
    return m_frame->pos();
}

QRectF NativeWindowManager::bounds() const
{
    if (!m_frame)
        return {};
    return m_frame->geometry();
}

void NativeWindowManager::center()
{
    if (!m_frame)
        return;
    centerWindowFrame(m_frame.data());
}

void NativeWindowManager::setPreventClose(bool prevent)
{
    if (!m_frame)
        return;
    m_frame->setPreventClose(prevent);
}

void NativeWindowManager::close()
{
    if (!m_frame)
        return;
    m_frame->requestClose();
}

namespace {

// Moves a rectangle of `size` so that the chosen point meets the same point of `area`. With an
// area of 1920 x 1040 at (0, 0) and a size of 300 x 200, bottomRight gives the top-left corner
// (1620, 840) and center gives (810, 420).
QRectF alignedIn(const QRectF& area, const QSizeF& size, WindowAlignment alignment)
{
    QRectF placed(QPointF(), size);
    switch (alignment) {
    case WindowAlignment::topLeft:
        placed.moveTopLeft(area.topLeft());
        break;
    case WindowAlignment::topRight:
        placed.moveTopRight(area.topRight());
        break;
    case WindowAlignment::bottomLeft:
        placed.moveBottomLeft(area.bottomLeft());
        break;
    case WindowAlignment::bottomRight:
        placed.moveBottomRight(area.bottomRight());
        break;
    case WindowAlignment::center:
        placed.moveCenter(area.center());
        break;
    }
    return placed;
}

} // namespace

void NativeWindowManager::setAlignment(const QSizeF& size, WindowAlignment alignment)
{
    if (!m_frame)
        return;
    const QPoint pointer = pointerPosition ? pointerPosition() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    // The pointer can lie on no screen, for instance in a gap between displays of unequal size.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The resize happens even when there is no screen to place the window on.
    setSize(size);
    if (!screen)
        return;
    // As a real-valued rectangle: QRect's right and bottom are one short of the edge.
    const QRectF area(screen->availableGeometry());
    // The frame's own size is used, not the requested one, since rounding or limits may have
    // changed it and the far edges would then miss the area's edges.
    setPosition(alignedIn(area, m_frame->size(), alignment).topLeft());
}

void NativeWindowManager::resizeKeeping(const QSizeF& size, WindowAlignment corner)
{
    if (!m_frame)
        return;
    // Taken before the resize, as the old corner is lost afterwards. A 400 x 300 window at (100,
    // 100) resized to 200 x 100 with bottomRight kept moves to (300, 300), so its edges stay at
    // 500 and 400.
    const QRectF before(m_frame->pos(), m_frame->size());
    setSize(size);
    setPosition(alignedIn(before, m_frame->size(), corner).topLeft());
}

QList<ScreenInfo> NativeWindowManager::getScreens() const
{
    QList<ScreenInfo> screens;
    // Both rectangles are logical; the ratio beside them is what converts to physical pixels.
    for (QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
    return screens;
}

void NativeWindowManager::setResizeEdgeSize(double size)
{
    if (!m_frame)
        return;
    m_frame->setResizeEdgeSize(size);
}

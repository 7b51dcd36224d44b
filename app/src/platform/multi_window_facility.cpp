/*
 * Keeps one frame per window id and turns each operation given an id into a call on that frame; an
 * id without a live frame makes most of them throw MultiWindowError. createWindow makes the frame
 * at once but runs the starter on a later turn, so the caller has the id before the new instance
 * begins. Handlers live in a second map under the same ids, and a frame's closed signal removes
 * both entries before windowClosed goes out. invokeMethod looks up the callee only after its own
 * queued turn, so it sees the windows and handlers as they are then.
 */
#include "platform/multi_window_facility.h"

#include "common/lifetime_guard.h"
#include "platform/window_event_source.h"
#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <qcoro/qcorotimer.h>

MultiWindowFacility::MultiWindowFacility(QObject* parent) : QObject(parent) {}

MultiWindowFacility::~MultiWindowFacility()
{
    // The frames are made without a Qt parent, so nothing else deletes them here; a frame already
    // gone reads as null, which delete ignores.
    for (const auto& frame : std::as_const(m_frames))
        delete frame.data();
}

int MultiWindowFacility::createWindow(const QString& argumentsJson)
{
    // Ids only count up and are not reused: if window 1 closes, the next one is still 2, so an old
    // id cannot reach a newer window.
    const int id = m_nextId++;
    makeFrame(id);
    const QStringList args{QStringLiteral("multi_window"), QString::number(id), argumentsJson};
    // The starter is read when the timer fires, so one installed after this call but before that
    // turn is still used. With `this` as context the call is dropped if the facility is destroyed
    // first.
    QTimer::singleShot(0, this, [this, args] {
        if (m_starter)
            m_starter(args);
    });
    return id;
}

WindowFrame* MultiWindowFacility::makeFrame(int windowId)
{
    auto* frame = new WindowFrame;
    // Qt's quit on the last closed window leaves this frame out of account, so closing it does not
    // end the process by itself.
    frame->setAttribute(Qt::WA_QuitOnClose, false);
    m_frames.insert(windowId, frame);
    // Both entries go before the signal, so a listener that asks hasWindow(windowId) gets false.
    // The frame is still emitting its own signal here, hence deleteLater instead of delete.
    connect(frame, &WindowFrame::closed, this, [this, windowId, frame] {
        m_frames.remove(windowId);
        m_handlers.remove(windowId);
        frame->deleteLater();
        emit windowClosed(windowId);
    });
    return frame;
}

WindowFrame* MultiWindowFacility::existingFrame(int windowId) const
{
    WindowFrame* frame = m_frames.value(windowId);
    // An id that was never used and a frame that was deleted both give a null pointer, so they end
    // in the same error.
    if (!frame)
        throw MultiWindowError(QStringLiteral("no window with id %1").arg(windowId).toStdString());
    return frame;
}

WindowFrame* MultiWindowFacility::frame(int windowId)
{
    // Only the main window is made on demand, and again if it is asked for after it closed; an
    // unknown sub-window id falls through to the throw.
    if (windowId == kMainWindowId && !m_frames.value(windowId))
        return makeFrame(windowId);
    return existingFrame(windowId);
}

bool MultiWindowFacility::hasWindow(int windowId) const
{
    return !m_frames.value(windowId).isNull();
}

QList<int> MultiWindowFacility::getAllSubWindowIds() const
{
    QList<int> ids;
    // QMap iterates by ascending key, which for sub-windows is also their creation order.
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        if (it.key() != kMainWindowId && it.value())
            ids.append(it.key());
    }
    return ids;
}

void MultiWindowFacility::setMethodHandler(int windowId, MethodHandler handler)
{
    m_handlers.insert(windowId, std::move(handler));
}

QCoro::Task<WindowCallValue> MultiWindowFacility::invokeMethod(int targetId, QString method,
                                                               WindowCallValue argument, int fromId)
{
    // In a coroutine this throw is kept in the task and reaches the caller when it awaits, not at
    // the call itself.
    if (!isPlainWindowValue(argument))
        throw MultiWindowError("a call between windows carries only plain data");
    // Queued: the callee runs on a later turn of the event loop, never inside the caller.
    LifetimeGuard guard(this);
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    // The facility may have been destroyed during the wait, so this must come before m_frames and
    // m_handlers are read.
    guard.check();
    if (!hasWindow(targetId) || !m_handlers.contains(targetId)) {
        throw MultiWindowError(
            QStringLiteral("window %1 does not answer \"%2\"").arg(targetId).arg(method).toStdString());
    }
    // A copy: the handler may be replaced or the window closed while it runs.
    const MethodHandler handler = m_handlers.value(targetId);
    WindowCallValue answer;
    try {
        // From here on no member is used, so the facility need not outlive the handler's answer.
        // Exceptions other than TaskCancelled pass to the caller unchanged.
        answer = co_await handler(method, std::move(argument), fromId);
    } catch (const TaskCancelled&) {
        // The callee's window went while it answered; the caller is still here and hears of it.
        throw MultiWindowError(QStringLiteral("window %1 closed while answering \"%2\"")
                                   .arg(targetId)
                                   .arg(method)
                                   .toStdString());
    }
    if (!isPlainWindowValue(answer))
        throw MultiWindowError("a call between windows answers only plain data");
    co_return answer;
}

void MultiWindowFacility::show(int windowId)
{
    existingFrame(windowId)->show();
}

void MultiWindowFacility::hide(int windowId)
{
    existingFrame(windowId)->hide();
}

void MultiWindowFacility::focus(int windowId)
{
    WindowFrame* frame = existingFrame(windowId);
    frame->raise();
    frame->activateWindow();
}

void MultiWindowFacility::close(int windowId)
{
    existingFrame(windowId)->requestClose();
}

void MultiWindowFacility::setPreventClose(int windowId, bool prevent)
{
    existingFrame(windowId)->setPreventClose(prevent);
}

// Frames are in physical pixels, as the window system gives them and the pointer mapping compares
// them with other windows' frames; Qt's geometry is logical. Converted here only.
QRectF MultiWindowFacility::getFrame(int windowId)
{
    WindowFrame* frame = existingFrame(windowId);
    // At a ratio of 1.5 a logical frame at (100, 40) of 800 x 600 is returned as (150, 60) of 1200
    // x 900.
    const double ratio = frame->devicePixelRatioF();
    const QRectF logical = frame->geometry();
    return QRectF(logical.topLeft() * ratio, logical.size() * ratio);
}

void MultiWindowFacility::setFrame(int windowId, const QRectF& frame)
{
    WindowFrame* window = existingFrame(windowId);
    const double ratio = window->devicePixelRatioF();
    // toRect() rounds to whole logical pixels, so a frame need not read back exactly: x = 151 at
    // ratio 1.5 becomes 100.67, is set as 101 and reads back as 151.5.
    window->setGeometry(QRectF(frame.topLeft() / ratio, frame.size() / ratio).toRect());
}

void MultiWindowFacility::center(int windowId)
{
    centerWindowFrame(existingFrame(windowId));
}

void MultiWindowFacility::setTitle(int windowId, const QString& title)
{
    existingFrame(windowId)->setWindowTitle(title);
}

void MultiWindowFacility::setBackgroundColor(int windowId, const QColor& color)
{
    existingFrame(windowId)->setBackgroundColor(color);
}

void MultiWindowFacility::setTitleBarHidden(int windowId, bool hidden)
{
    existingFrame(windowId)->setTitleBarHidden(hidden);
}

void MultiWindowFacility::setFullscreen(int windowId, bool fullscreen)
{
    WindowFrame* frame = existingFrame(windowId);
    // Only the full-screen bit changes, so a window that was maximized before is maximized again
    // afterwards.
    if (fullscreen)
        frame->setWindowState(frame->windowState() | Qt::WindowFullScreen);
    else
        frame->setWindowState(frame->windowState() & ~Qt::WindowFullScreen);
}

bool MultiWindowFacility::isFullscreen(int windowId)
{
    return existingFrame(windowId)->windowState().testFlag(Qt::WindowFullScreen);
}

void MultiWindowFacility::maximize(int windowId)
{
    WindowFrame* frame = existingFrame(windowId);
    // The minimized bit has to go as well, or the window would stay minimized while marked
    // maximized.
    frame->setWindowState((frame->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

bool MultiWindowFacility::isMaximized(int windowId)
{
    return existingFrame(windowId)->windowState().testFlag(Qt::WindowMaximized);
}

bool MultiWindowFacility::isHidden(int windowId)
{
    return existingFrame(windowId)->isHidden();
}

WindowEventSource* MultiWindowFacility::windowEvents(int windowId)
{
    WindowFrame* frame = existingFrame(windowId);
    // The source is searched for among the frame's direct children, so repeated calls return the
    // same object and no second map has to be kept in step.
    if (auto* source = frame->findChild<WindowEventSource*>(QString(), Qt::FindDirectChildrenOnly))
        return source;
    return new WindowEventSource(frame);
}

void centerWindowFrame(WindowFrame* frame)
{
    QScreen* screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect geometry = frame->geometry();
    // The size is kept: 800 x 600 in an available area of 1920 x 1040 at (0, 0) lands at (560,
    // 220). A window larger than the area sticks out on both sides.
    geometry.moveCenter(screen->availableGeometry().center());
    frame->setGeometry(geometry);
}

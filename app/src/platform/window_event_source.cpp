/*
 * Watches one window through an event filter and reports what happens to it as windowEvent
 * signals, without taking the events away from it. Focus, size and position events map one to one.
 * A state change is compared with the old state instead, so one event can give several signals or
 * none.
 */
#include "platform/window_event_source.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

WindowEventSource::WindowEventSource(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool WindowEventSource::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        emit windowEvent(WindowEventKind::focus);
        break;
    case QEvent::WindowDeactivate:
        emit windowEvent(WindowEventKind::blur);
        break;
    case QEvent::Resize:
        emit windowEvent(WindowEventKind::resize);
        break;
    case QEvent::Move:
        emit windowEvent(WindowEventKind::move);
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates now = m_window->windowState();
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // Compares single flags, not whole states. Going from Maximized to Maximized|Minimized
        // changes one flag and sends minimize; coming back sends restore and no second maximize.
        const auto changed = [&](Qt::WindowState state) {
            return now.testFlag(state) != before.testFlag(state);
        };
        if (changed(Qt::WindowMinimized))
            emit windowEvent(now.testFlag(Qt::WindowMinimized) ? WindowEventKind::minimize
                                                               : WindowEventKind::restore);
        // The tests are independent, and their order is the order of the signals: if Maximized
        // clears as FullScreen is set, unmaximize goes out before enterFullScreen.
        if (changed(Qt::WindowMaximized))
            emit windowEvent(now.testFlag(Qt::WindowMaximized) ? WindowEventKind::maximize
                                                               : WindowEventKind::unmaximize);
        if (changed(Qt::WindowFullScreen))
            emit windowEvent(now.testFlag(Qt::WindowFullScreen) ? WindowEventKind::enterFullScreen
                                                                : WindowEventKind::leaveFullScreen);
        break;
    }
    default:
        break;
    }
    // False lets the window handle the event itself as usual.
    return false;
}

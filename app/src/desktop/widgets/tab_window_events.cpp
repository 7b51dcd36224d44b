/*
 * Turns the events of a window's frame into shared window state and a saved position, and runs the
 * close sequence. The event filter writes focus, minimised and maximised into the state; moves,
 * resizes and maximise changes also start a detached save. One delayed check after construction
 * brings the maximised flag in line with the window. The save and the close are static coroutines
 * working on the services alone, so they do not depend on this object staying alive.
 */
#include "desktop/widgets/tab_window_events.h"

#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "models/desktop_tab_controller.h"
#include "platform/multi_window_facility.h"
#include "platform/native_window_manager.h"
#include "platform/window_call_value.h"
#include "platform/window_frame.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_geometry.h"

#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

TabWindowEvents::TabWindowEvents(DesktopTabServices& services, DesktopTabType type, QObject* parent)
    : QObject(parent), m_services(services), m_type(type)
{
    // Without a frame no filter is installed, and the delayed check is all that runs.
    if (services.frame)
        services.frame->installEventFilter(this);
    QTimer::singleShot(kMaximizedCheckDelayMs, this, &TabWindowEvents::checkMaximized);
}

void TabWindowEvents::checkMaximized()
{
    const bool maximized = m_services.window.isMaximized();
    if (!isMainWindowTabType(m_type))
        qInfo().noquote() << "isMaximized " << (maximized ? "true" : "false");
    // The value read above is the one written later; it is not read again. With `this` as context,
    // the pending write is dropped if the object goes first.
    if (maximized != m_services.state.maximized.value()) {
        // After the next frame.
        QTimer::singleShot(0, this, [this, maximized] { m_services.state.setMaximized(maximized); });
    }
}

bool TabWindowEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false here and at the end lets the frame handle its events as usual; the filter
    // only observes.
    if (watched != m_services.frame)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        m_services.state.isFocused.set(true);
        break;
    case QEvent::WindowDeactivate:
        m_services.state.isFocused.set(false);
        break;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates now = m_services.frame->windowState();
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // Only the step into minimised counts, and it is tested first: normal to minimised sets
        // one flag, clears the other and saves nothing.
        if (now.testFlag(Qt::WindowMinimized) && !before.testFlag(Qt::WindowMinimized)) {
            m_services.state.isMinimized = true;
            m_services.state.setMaximized(false);
        } else if (now.testFlag(Qt::WindowMaximized) != before.testFlag(Qt::WindowMaximized)) {
            m_services.state.isMinimized = false;
            m_services.state.setMaximized(now.testFlag(Qt::WindowMaximized));
            // An event filter cannot wait, so the save runs detached and without flush; closing
            // uses flush instead.
            runDetached(saveFrame(m_services, m_type, false),
                        QStringLiteral("Error saving window position: "));
            emit rebuildRequested();
        }
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
        // Geometry changes of a hidden frame are not saved.
        if (m_services.frame->isVisible())
            runDetached(saveFrame(m_services, m_type, false),
                        QStringLiteral("Error saving window position: "));
        break;
    default:
        break;
    }
    return false;
}

QCoro::Task<> TabWindowEvents::saveFrame(DesktopTabServices& services, DesktopTabType type, bool flush)
{
    try {
        // A sub-window needs both its kind and its id; if either is missing, the task ends without
        // saving.
        if (type == DesktopTabType::main || type == DesktopTabType::install) {
            co_await services.geometry.saveWindowPosition(WindowType::Main, std::nullopt, flush);
        } else if (services.windowType && services.windowId) {
            co_await services.geometry.saveWindowPosition(*services.windowType, *services.windowId, flush);
        }
    } catch (const TaskCancelled&) {
        // Cancellation must reach the caller, which has to stop. Other exceptions end in the
        // warning below, so a failed save does not keep closeWindow from hiding the window.
        throw;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error saving window position: " << e.what();
    }
}

QCoro::Task<>
TabWindowEvents::closeWindow(DesktopTabServices& services, DesktopTabController* controller,
                             DesktopTabType type,
                             std::function<QCoro::Task<std::optional<bool>>()> onWindowCloseButton)
{
    // Every step below may outlast the window: each wait is checked against its frame.
    LifetimeGuard guard(services.frame);
    // The controller can go during a wait while the frame stays, so it is tracked separately and
    // tested again before use.
    QPointer<DesktopTabController> tabs(controller);
    const bool ownWindow = isMainWindowTabType(type);
    if (ownWindow && services.confirmClose) {
        // The local copy keeps the callable and its captures alive while its task is suspended.
        const auto confirm = services.confirmClose;
        const bool closing = co_await confirm();
        guard.check();
        if (!closing)
            co_return;
    }
    // Awaited with flush, so the save has ended before the window is hidden.
    co_await saveFrame(services, type, true);
    guard.check();
    if (ownWindow) {
        // Hidden before it leaves the active set: leaving may end the program and this window with it.
        services.window.hide();
        if (services.manager.activeWindowIds().count(MultiWindowFacility::kMainWindowId))
            co_await services.manager.unregisterActiveWindow(MultiWindowFacility::kMainWindowId);
        co_return;
    }
    if (tabs && tabs->length() > 0) {
        qInfo().noquote() << "close not empty multiwindow from taskbar";
        services.window.show();
        services.window.focus();
        if (onWindowCloseButton) {
            const std::optional<bool> answer = co_await onWindowCloseButton();
            guard.check();
            // Only an explicit false stops the close; an empty answer counts as consent.
            if (answer && !*answer)
                co_return;
        }
        if (tabs)
            tabs->clear();
    }
    services.window.hide();
    // A window without an id falls back to the main window's id. With id 3, the main window
    // receives "hide" carrying 3.
    const int id = services.windowId.value_or(MultiWindowFacility::kMainWindowId);
    co_await services.manager.call(WindowType::Main, QStringLiteral("hide"), windowIdArgument(id));
}

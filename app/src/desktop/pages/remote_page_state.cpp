/*
 * Runs one peer's session on behalf of its page, from the start to an orderly end. initState()
 * creates the bundle, registers it under the peer's id and starts it, while afterFirstFrame() and
 * firstImageWork() do what must wait for the event loop or for a picture. In between, view and
 * window events are turned into calls on the input sink, the wakelock and the pointer lock. Timers
 * and coroutines may resume late, so they check m_mounted or windowAlive() first. The end comes
 * through dispose() or closeSessionAtWindowEnd(), which share m_disposed, m_closeSession and
 * m_sessionClosed so that one can follow the other.
 */
#include "desktop/pages/remote_page_state.h"

#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "desktop/pages/close_session_on_dispose.h"
#include "desktop/widgets/remote_toolbar.h"
#include "generated_bridge/task_cancelled.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/session_ui_services.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "platform/multi_window_facility.h"
#include "platform/wakelock_manager.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/window_context.h"
#include "widgets/blockable_overlay_state.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/toolbar/remote_toolbar_memory.h"
#include "widgets/window_session_ui.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {

// Names both the peer's shared option and the core's toggle; afterFirstFrame() copies the second
// into the first, so the two uses must keep the same key.
constexpr auto kZoomCursorOption = "zoom-cursor";

// Finds the same registry entry as the page does, so whichever of them comes first creates it.
RemoteToolbarMemory& toolbarMemory(ObjectRegistry& objects)
{
    if (auto* memory = objects.tryFind<RemoteToolbarMemory>())
        return *memory;
    return objects.put(std::make_shared<RemoteToolbarMemory>(), {}, true);
}

// A core error carries its text in toString(); any other exception gives its what() text, read as
// UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
        return core->toString();
    return QString::fromUtf8(error.what());
}

} // namespace

RemotePageState::RemotePageState(RemoteWindowServices& services, RemotePageArgs args)
    : m_services(services), m_window(services.window.lifetimeOwner()), m_args(std::move(args)),
      m_overlayState(std::make_shared<BlockableOverlayState>()),
      m_wakeLockKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The peer's states exist from the page's construction on, reset as a new page of the peer asks.
    ObjectRegistry& objects = m_services.window.objects();
    // Must come before the lookups below, whose results are kept as plain addresses. They stay
    // usable until the states are removed, which dispose() does as its last step.
    initSharedStates(objects, m_args.id);
    m_showRemoteCursor = &ShowRemoteCursorState::find(objects, m_args.id);
    m_zoomCursor = &PeerBoolOption::find(objects, m_args.id, QString::fromLatin1(kZoomCursorOption));
    m_remoteCursorMoved = &RemoteCursorMovedState::find(objects, m_args.id);
    m_keyboardEnabled = &KeyboardEnabledState::find(objects, m_args.id);
}

RemotePageState::~RemotePageState() = default;

QObject* RemotePageState::lifetimeOwner() const
{
    return m_services.window.lifetimeOwner();
}

// Prefers the session's own manager and falls back to the window's, so it also works before
// initState() has made a bundle.
OverlayDialogManager& RemotePageState::dialogs() const
{
    OverlayDialogManager* own = m_ffi ? sessionDialogManager(*m_ffi) : nullptr;
    return own ? *own : m_services.window.dialogManager();
}

// Both branches dereference m_ffi, so callers must have a bundle: initState() has to have run, and
// the handlers below check the pointer first.
InputSink& RemotePageState::input() const
{
    if (m_services.inputSinkOf)
        return m_services.inputSinkOf(*m_ffi);
    return m_ffi->inputModel();
}

// Must be called on an object already owned by a shared_ptr, since weak_from_this() would
// otherwise be empty and the callbacks would do nothing.
void RemotePageState::initState()
{
    WindowContext& window = m_services.window;
    ObjectRegistry& objects = window.objects();
    const FFI* global = objects.tryFind<FFI>();
    m_ffi = FFI::create(global ? global->environment() : SessionEnvironment{}, m_args.sessionId);
    // Registered before the start, so that code looking the bundle up by the peer's id finds it
    // while the session is starting.
    objects.put(m_ffi, m_args.id);

    // The state owns the bundle, and the bundle's models keep these callbacks. A strong reference
    // in them would form a cycle that frees neither.
    const std::weak_ptr<RemotePageState> weak = weak_from_this();
    m_ffi->imageModel().addCallbackOnFirstImage([weak](const QString&) {
        if (const auto self = weak.lock())
            self->firstImageWork();
    });

    m_ffi->canvasModel().initializeEdgeScrollFallback();

    SessionStartOptions options;
    options.password = m_args.password;
    options.isSharedPassword = m_args.isSharedPassword.value_or(false);
    options.forceRelay = m_args.forceRelay.value_or(false);
    options.switchUuid = m_args.switchUuid;
    options.tabWindowId = m_args.tabWindowId;
    options.display = m_args.display;
    options.displays = m_args.displays;
    try {
        m_ffi->start(m_args.id, options);
    } catch (const std::exception& error) {
        // The refused session's box replaces "Connecting..."; its OK closes this tab.
        m_startError = errorText(error);
        qWarning().noquote() << "Failed to start the session with" << m_args.id + ":" << *m_startError;
        const QPointer<DesktopTabController> controller = m_args.tabController;
        const QString peerId = m_args.id;
        // The early return below skips the same call further down, and the error box needs the
        // overlay state tied to the dialog manager.
        m_overlayState->applyFfi(dialogs());
        // On the next turn: the page and the window's overlays exist then.
        QTimer::singleShot(0, this, [this, controller, peerId] {
            if (!m_mounted || !windowAlive())
                return;
            MsgBoxOptions box;
            // Captures the controller and the id instead of the state, because the box may still
            // be open when the state has gone.
            box.onSubmit = [controller, peerId] {
                if (controller)
                    controller->closeBy(peerId);
            };
            msgBox(m_ffi->sessionId(), QStringLiteral("error"), QStringLiteral("Connection Error"),
                   *m_startError, QString(), dialogs(), std::move(box));
        });
        // A refused session gets no wakelock, event listener or window events. m_startError stays
        // set, which also makes closeSessionAtWindowEnd() return at once.
        return;
    }

    // After the first frame has been drawn: the next turn of the event loop.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
    // The key is a fresh UUID for each page, so a second page of the same peer works with a key of
    // its own.
    m_services.wakelock.enable(m_wakeLockKey);
    m_ffi->ffiModel().updateEventListener(m_ffi->sessionId(), m_args.id);
    runDetached(window.core().calls().pluginSyncUi(QStringLiteral("remote")),
                QStringLiteral("pluginSyncUi failed:"));
    runDetached(m_ffi->qualityMonitorModel().checkShowQualityMonitor(m_ffi->sessionId()),
                QStringLiteral("checkShowQualityMonitor failed:"));
    dialogs().loadMobileActionsOverlayVisible();
    // The connection is kept because the state can outlive its page while the close is awaited;
    // dispose() cuts it before that.
    m_windowEvents = connect(window.facility().windowEvents(window.windowId()),
                             &WindowEventSource::windowEvent, this, &RemotePageState::onWindowEvent);
    m_overlayState->applyFfi(dialogs());
    input().setCancelPointerLockDebounce([weak] {
        if (const auto self = weak.lock())
            self->cancelPointerLockCenterDebounceTimer();
    });

    // The listener is not removed later; clearing this flag is what turns it off.
    m_watchingPeerInfo = true;
    m_ffi->ffiModel().pi->isSet.listen([weak](const bool& isSet) {
        const auto self = weak.lock();
        if (!self || !self->m_watchingPeerInfo || !isSet)
            return;
        runDetached(self->normalizeWaylandKeyboardModeIfNeeded(),
                    QStringLiteral("Failed to normalize Wayland keyboard mode: "));
    });
    // Covers a peer info that was set before the listener was added. If the listener starts the
    // same work too, the flags checked at the top of the coroutine stop the second run.
    if (m_ffi->ffiModel().pi->isSet.value())
        runDetached(normalizeWaylandKeyboardModeIfNeeded(),
                    QStringLiteral("Failed to normalize Wayland keyboard mode: "));
}

void RemotePageState::afterFirstFrame()
{
    // A turn of the event loop lies between the start and this call, in which the page may have
    // been closed.
    if (!m_mounted || !m_ffi || !windowAlive())
        return;
    WindowContext& window = m_services.window;
    FrameCoreCalls& core = window.core().calls();
    SessionUiServices* ui = m_ffi->environment().ui;
    dialogs().showLoading(core.translate(QStringLiteral("Connecting...")), [ui] {
        if (ui)
            ui->closeConnection(std::nullopt);
    });
    TavrixImpl& bind = m_ffi->environment().platformFfi->ffiBind();
    const QUuid sessionId = m_ffi->sessionId();
    // One try covers both reads: if the first throws, neither flag changes; if the second does,
    // the first keeps its new value. The session goes on in both cases.
    try {
        m_showRemoteCursor->set(
            bind.sessionGetToggleOptionSync(sessionId, QStringLiteral("show-remote-cursor")));
        m_zoomCursor->set(bind.sessionGetToggleOptionSync(sessionId, QString::fromLatin1(kZoomCursorOption)));
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to read the session's cursor toggles:" << errorText(error);
    }
    // Reports the tab as selected only now, when the page and its session exist.
    if (m_args.tabController && m_args.tabController->onSelected)
        m_args.tabController->onSelected(m_args.id);
}

// Called by the image model for the first image, through a weak reference to this state.
void RemotePageState::firstImageWork()
{
    if (!m_ffi || !windowAlive())
        return;
    m_ffi->canvasModel().activateLocalCursor();
    TavrixImpl& bind = m_ffi->environment().platformFfi->ffiBind();
    const QUuid sessionId = m_ffi->sessionId();
    const std::weak_ptr<FFI> weakFfi = m_ffi;
    // The coroutine takes its values as parameters and captures nothing. The lambda object ends
    // with this method while the coroutine may still be suspended, so captures would dangle,
    // whereas parameters live in the coroutine's own frame.
    auto storeStyle = [](TavrixImpl& core, QUuid id, std::weak_ptr<FFI> weak) -> QCoro::Task<> {
        co_await core.sessionSetViewStyle(id, QStringLiteral("adaptive"));
        // The canvas is updated only after the core has stored the style. The bundle is locked
        // again here because it may have gone during the wait.
        if (const auto ffi = weak.lock()) {
            auto update = ffi->canvasModel().updateViewStyle();
            co_await std::move(update);
        }
    };
    runDetached(storeStyle(bind, sessionId, weakFfi), QStringLiteral("Failed to store the view style:"));
    showKBLayoutTypeChooserIfNeeded(m_ffi->ffiModel().pi->platform, dialogs());
    try {
        m_ffi->recordingModel().updateStatus(bind.sessionGetIsRecording(sessionId), false);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to read the recording state:" << errorText(error);
    }
}

// Puts a Linux peer that runs Wayland into the "map" keyboard mode. m_waylandNormalizing keeps a
// second run out while one is suspended. m_waylandNormalized is set only when the mode is known to
// be "map", so after an error or an unsupported mode the next peer info tries again.
QCoro::Task<> RemotePageState::normalizeWaylandKeyboardModeIfNeeded()
{
    if (!m_mounted || m_waylandNormalized || m_waylandNormalizing || !m_ffi || !windowAlive())
        co_return;
    // Keeps the state alive across the awaits below, during which the page may drop its reference.
    const auto self = shared_from_this();
    m_waylandNormalizing = true;
    try {
        const std::shared_ptr<PeerInfo> pi = m_ffi->ffiModel().pi;
        if (pi->platform == QLatin1String("Linux") && pi->isWayland()) {
            TavrixImpl& bind = m_ffi->environment().platformFfi->ffiBind();
            const QUuid sessionId = m_ffi->sessionId();
            if (!bind.sessionIsKeyboardModeSupported(sessionId, QStringLiteral("map"))) {
                m_waylandNormalizing = false;
                co_return;
            }
            const std::optional<QString> mode = co_await bind.sessionGetKeyboardMode(sessionId);
            // The page may have been closed during the wait; then the peer's mode is left as it
            // is.
            if (!m_mounted) {
                m_waylandNormalizing = false;
                co_return;
            }
            // A peer already in this mode needs no request. An empty reply does not equal "map",
            // so it leads to the mode being set.
            if (mode == QLatin1String("map")) {
                m_waylandNormalized = true;
                m_waylandNormalizing = false;
                co_return;
            }
            co_await bind.sessionSetKeyboardMode(sessionId, QStringLiteral("map"));
            if (!m_mounted) {
                m_waylandNormalizing = false;
                co_return;
            }
            // The input model refreshes its own view of the mode, which the request above changed
            // only in the core.
            auto refresh = m_ffi->inputModel().updateKeyboardMode();
            co_await std::move(refresh);
            if (m_mounted)
                m_waylandNormalized = true;
        }
    } catch (const TaskCancelled&) {
        // Cancellation is passed on instead of being logged as a failure; the running flag is
        // cleared on the way out as on every other path.
        m_waylandNormalizing = false;
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to normalize Wayland keyboard mode: " + errorText(error);
    }
    m_waylandNormalizing = false;
}

// Ends the page's part in the session. A second call returns at once, as does one after
// closeSessionAtWindowEnd(), which sets the same flag. The flags are set before the first await,
// so callbacks that arrive during the wait already see the page as unmounted.
QCoro::Task<> RemotePageState::dispose()
{
    if (m_disposed)
        co_return;
    m_disposed = true;
    m_mounted = false;
    // The page drops its reference while this runs, so the coroutine holds one of its own until it
    // ends.
    const auto self = shared_from_this();
    cancelPointerLockCenterDebounceTimer();
    m_watchingPeerInfo = false;
    // A page whose window has gone has nothing left to tell it or its core.
    if (!windowAlive())
        co_return;
    WindowContext& window = m_services.window;
    ObjectRegistry& objects = window.objects();
    auto* marks = objects.tryFind<CloseSessionOnDispose>();
    // With no marks registered the session is closed. The answer is kept in m_closeSession,
    // because the window may end while the close below is awaited, and closeSessionAtWindowEnd()
    // then uses it instead of asking the marks again.
    const bool closeSession = marks ? marks->take(m_args.id) : true;
    m_closeSession = closeSession;
    const QString sessionText = m_ffi ? m_ffi->sessionId().toString(QUuid::WithoutBraces) : QString();
    qDebug().noquote() << "REMOTE PAGE dispose session " + sessionText + " " + m_args.id;
    if (m_ffi && m_ffi->environment().platformFfi)
        runDetached(m_ffi->environment().platformFfi->ffiBind().hostStopSystemKeyPropagate(true),
                    QStringLiteral("hostStopSystemKeyPropagate failed:"));
    cancelPointerLockCenterDebounceTimer();
    m_watchingPeerInfo = false;
    if (!m_ffi)
        co_return;
    // Taken back before the close, as the input sink has no debounce of this page left to cancel.
    input().setCancelPointerLockDebounce({});
    runDetached(m_ffi->textureModel().onRemotePageDispose(closeSession),
                QStringLiteral("Failed to close the page's textures:"));
    // A session that is to go on without this page is not told that its view was left.
    if (closeSession)
        input().enterOrLeave(false);
    disconnect(m_windowEvents);
    dialogs().hideMobileActionsOverlay();
    m_ffi->imageModel().disposeImage();
    m_ffi->cursorModel().disposeImages();
    m_focusNode = nullptr;
    if (closeSession)
        toolbarMemory(objects).clearWaylandKeyboardPromptSuppressedForConnection(sessionText);

    // The window can go while the close is awaited, and everything after it uses the window's
    // services. The check therefore has to stay directly behind the await.
    LifetimeGuard guard(lifetimeOwner());
    auto close = m_ffi->close(closeSession);
    co_await std::move(close);
    guard.check();
    // From here on closeSessionAtWindowEnd() has nothing left to do for this page.
    m_sessionClosed = true;
    dialogs().dismissAll();
    m_services.wakelock.disable(m_wakeLockKey);
    // Only while the registry's bundle of this peer is still this page's own: a newer page of the
    // peer keeps its bundle and its states.
    if (objects.tryFind<FFI>(m_args.id) == m_ffi.get()) {
        objects.remove<FFI>(m_args.id);
        removeSharedStates(objects, m_args.id);
    }
}

// Synchronous counterpart of dispose() for a window that is about to go. It does nothing without a
// bundle, after a finished close or after a refused start. If dispose() has begun but still waits,
// its stored decision is used.
void RemotePageState::closeSessionAtWindowEnd(CloseSessionOnDispose* marks)
{
    if (!m_ffi || m_sessionClosed || m_startError)
        return;
    const bool closeSession = m_disposed ? m_closeSession : (marks ? marks->take(m_args.id) : true);
    // Set here so that a later dispose() returns immediately and does not close the session a
    // second time.
    m_disposed = true;
    m_mounted = false;
    m_sessionClosed = true;
    // The window's texture records go with it: the core stops writing into them first (a withdrawal
    // returns once a running write has ended).
    m_ffi->textureModel().withdrawRegistrations();
    // The textures were withdrawn in either case; only the core's session may be left running.
    if (!closeSession || !m_ffi->environment().platformFfi)
        return;
    qDebug().noquote() << "REMOTE PAGE close session at window end " +
                              m_ffi->sessionId().toString(QUuid::WithoutBraces) + " " + m_args.id;
    // Issued now; its reply may never be read once the window has gone.
    runDetached(m_ffi->environment().platformFfi->ffiBind().sessionClose(m_ffi->sessionId()),
                QStringLiteral("sessionClose failed:"));
}

// Replaces the state object instead of resetting it, so an overlay made earlier still holds the
// old one. The caller has to build a new overlay from overlayState() afterwards, as the page's
// rebuildBody() does.
void RemotePageState::renewOverlayState()
{
    if (!windowAlive())
        return;
    m_overlayState = std::make_shared<BlockableOverlayState>();
    m_overlayState->applyFfi(dialogs());
}

bool RemotePageState::pointerLockCenterPending() const
{
    // False both when no timer exists and when one has stopped.
    return m_pointerLockCenterTimer && m_pointerLockCenterTimer->isActive();
}

// There is room for one hook only: a new one replaces the former, whatever its key.
void RemotePageState::setImageHook(const QString& key, std::function<void(bool)> callback)
{
    m_imageHookKey = key;
    m_imageHookCallback = std::move(callback);
}

void RemotePageState::clearImageHook(const QString& key)
{
    // Guards against a late clear. If hook "a" was replaced by "b", clearing "a" changes nothing
    // and "b" stays in place.
    if (key != m_imageHookKey)
        return;
    m_imageHookKey.clear();
    m_imageHookCallback = nullptr;
}

// Counterpart of leaveView(): edge scrolling is armed again and the cursor-over-image flag set,
// then the hook is told. After the window's end neither of them does anything.
void RemotePageState::enterView()
{
    if (!windowAlive())
        return;
    if (m_ffi)
        m_ffi->canvasModel().rearmEdgeScroll();
    m_cursorOverImage.set(true);
    if (m_imageHookCallback) {
        // An exception from the hook is dropped here, so it does not pass into the event delivery
        // that called this.
        try {
            m_imageHookCallback(true);
        } catch (...) {
        }
    }
}

void RemotePageState::leaveView(QPointF position)
{
    if (!windowAlive())
        return;
    if (m_ffi) {
        m_ffi->canvasModel().disableEdgeScroll();
        const PermissionMap& permissions = *m_ffi->ffiModel().permissions;
        const auto keyboard = permissions.find(QStringLiteral("keyboard"));
        // A missing entry counts as allowed: only a "keyboard" permission stored as false stops
        // the move at the edge.
        if (keyboard == permissions.end() || keyboard->second)
            input().tryMoveEdgeOnExit(position);
    }
    m_cursorOverImage.set(false);
    if (m_imageHookCallback) {
        try {
            m_imageHookCallback(false);
        } catch (...) {
        }
    }
}

void RemotePageState::onPointerDown()
{
    if (!windowAlive())
        return;
    // A press shows that the window is in use even if no focus event came. Were the flag left set,
    // the setFocus() below would lead to onFocusChange(), which would take the focus away again.
    if (m_windowBlurred) {
        qDebug().noquote() << "Unexpected status: onPointerDown is triggered while the remote window is in "
                              "blur status";
        m_windowBlurred = false;
    }
    if (m_focusNode && !m_focusNode->hasFocus())
        m_focusNode->setFocus(Qt::MouseFocusReason);
}

void RemotePageState::onFocusChange(bool focused)
{
    if (!windowAlive())
        return;
    qDebug().noquote() << QStringLiteral("onFocusChange(window active:%1) %2")
                              .arg(m_windowBlurred ? QStringLiteral("false") : QStringLiteral("true"),
                                   focused ? QStringLiteral("true") : QStringLiteral("false"));
    // While the window is blurred the view may not keep the focus, and the input sink is told
    // false even if focused came in as true. The focus is cleared on the next turn, because this
    // call is itself part of a focus change.
    if (m_windowBlurred) {
        const QPointer<QWidget> node = m_focusNode;
        QTimer::singleShot(0, this, [node] {
            if (node)
                node->clearFocus();
        });
        focused = false;
    }
    if (m_ffi)
        input().enterOrLeave(focused);
}

// Maps the window's events to focus, wakelock and pointer-lock work. Events that arrive after the
// unmount, while the close is still awaited, are ignored.
void RemotePageState::onWindowEvent(WindowEventKind kind)
{
    if (!m_mounted || !m_ffi || !windowAlive())
        return;
    StateGlobal& state = m_services.window.stateGlobal();
    const bool relative = input().relativeMouseMode().value();
    switch (kind) {
    case WindowEventKind::focus:
        m_windowBlurred = false;
        state.isFocused.set(true);
        // Only relative mouse mode takes the keyboard focus back by itself; otherwise a press in
        // the view does it through onPointerDown().
        if (relative) {
            if (m_focusNode)
                m_focusNode->setFocus(Qt::ActiveWindowFocusReason);
            input().onWindowFocus();
        }
        break;
    case WindowEventKind::blur:
        // Set before clearFocus(), so that the focus change it causes is already handled as one of
        // a blurred window.
        m_windowBlurred = true;
        if (m_focusNode)
            m_focusNode->clearFocus();
        state.isFocused.set(false);
        if (relative)
            input().onWindowBlur();
        break;
    case WindowEventKind::minimize:
        // A minimised window does not keep the wakelock; restore and maximize both enable it again
        // under the same key.
        m_services.wakelock.disable(m_wakeLockKey);
        if (relative)
            input().onWindowBlur();
        break;
    case WindowEventKind::restore:
        // Cleared here too, so that the view can take the focus without waiting for a separate
        // focus event.
        m_windowBlurred = false;
        m_services.wakelock.enable(m_wakeLockKey);
        updatePointerLockCenterIfNeeded();
        break;
    case WindowEventKind::maximize:
        m_services.wakelock.enable(m_wakeLockKey);
        updatePointerLockCenterIfNeeded();
        break;
    case WindowEventKind::resize:
    case WindowEventKind::move:
        updatePointerLockCenterIfNeeded();
        break;
    case WindowEventKind::unmaximize:
    case WindowEventKind::enterFullScreen:
    case WindowEventKind::leaveFullScreen:
        break;
    }
}

// Debounces the recentring: each call drops the waiting timer and starts a new one. Three moves
// that follow each other faster than the delay give one update, a full delay after the third.
void RemotePageState::updatePointerLockCenterIfNeeded()
{
    if (!windowAlive())
        return;
    if (!m_ffi || !input().relativeMouseMode().value())
        return;
    cancelPointerLockCenterDebounceTimer();
    m_pointerLockCenterTimer = new QTimer(this);
    m_pointerLockCenterTimer->setSingleShot(true);
    QTimer* timer = m_pointerLockCenterTimer;
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // The member is cleared only if it still names this timer, so a newer one is not
        // forgotten.
        if (m_pointerLockCenterTimer == timer)
            m_pointerLockCenterTimer = nullptr;
        timer->deleteLater();
        // Checked again because relative mode may have ended, or the page been unmounted, during
        // the delay.
        if (m_mounted && m_ffi && input().relativeMouseMode().value())
            input().updatePointerLockCenter();
    });
    timer->start(kPointerLockCenterDebounceMs);
}

void RemotePageState::cancelPointerLockCenterDebounceTimer()
{
    if (!m_pointerLockCenterTimer)
        return;
    // Stopped first because deleteLater() takes effect only back in the event loop, and the timer
    // could still fire before that.
    m_pointerLockCenterTimer->stop();
    m_pointerLockCenterTimer->deleteLater();
    m_pointerLockCenterTimer = nullptr;
}

/*
 * Builds the models of one session, connects them to the core and feeds them from the session's
 * stream. start() registers the session and then listens; every stream item goes through
 * onStreamItem() to the event, frame or texture handler, until close() or a "close" event sets
 * m_closed. The coroutines that outlast a wait hold the bundle weakly and look again after
 * waiting, because it may be destroyed meanwhile. createGlobal() adds the account, web and server
 * parts to such a bundle.
 */
#include "models/ffi.h"

#include "utils/http_service.h"
#include "utils/option_helpers.h"

#include "common/lifetime_guard.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/cm_core_calls.h"
#include "models/cm_file_model.h"
#include "models/cursor_model.h"
#include "models/elevation_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/global_peer_lists.h"
#include "models/group_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/server_model.h"
#include "models/session_ui_services.h"
#include "models/tavrix_cm_core_calls.h"
#include "models/tavrix_home_core_calls.h"
#include "models/tavrix_peer_core_calls.h"
#include "models/terminal_model.h"
#include "models/texture_model.h"
#include "models/user_model.h"
#include "platform/multi_window_facility.h"
#include "platform/window_call_value.h"
#include "utils/detached_task.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

// The dialogs of a bundle made without a window's services: there is nothing to dismiss.
class NoSessionDialogs final : public SessionDialogs {
public:
    void dismissAll() override {}
    void dismissByTag(const QString&) override {}
};

QString errorText(const std::exception& error)
{
    // The core's own error type is tried first, for its toString() text in place of what().
    if (const auto* core = dynamic_cast<const CoreCallError*>(&error))
        return core->toString();
    return QString::fromUtf8(error.what());
}

// The event is taken by value, so the coroutine owns it while it waits.
QCoro::Task<> fireEvent(PlatformFFI* core, GlobalEvent event)
{
    co_await core->tryHandle(std::move(event));
}

} // namespace

std::shared_ptr<FFI> FFI::create(SessionEnvironment environment, std::optional<QUuid> sessionId)
{
    std::shared_ptr<FFI> ffi(new FFI(environment, sessionId.value_or(QUuid::createUuid())));
    // The models are made in a second step because weak_from_this() gives an empty pointer until a
    // shared pointer owns the bundle.
    ffi->createModels();
    return ffi;
}

std::shared_ptr<FFI> FFI::createGlobal(SessionEnvironment environment, DeferredRunner& clock)
{
    std::shared_ptr<FFI> ffi = create(environment);
    PlatformFFI* core = environment.platformFfi;
    // Without a bound core the bundle keeps only what create() made, with no account core and no
    // web service.
    if (!core || !core->hasBindings())
        return ffi;
    ffi->m_homeCore = std::make_unique<TavrixHomeCoreCalls>(*core);
    ffi->m_cmCore = std::make_unique<TavrixCmCoreCalls>(*core);
    // Replaces the server model that createModels() made. The two call objects come first because
    // this one is built on them.
    ffi->m_serverModel = std::make_unique<ServerModel>(
        *ffi->m_homeCore, clock,
        ServerModel::Options{ffi, ffi->m_cmCore.get(), environment.desktopType == DesktopType::cm});
    ffi->m_globalPeerLists = std::make_unique<GlobalPeerLists>(
        [core](const QString& name, const QString& tag, GlobalEventHandler handler) {
            return core->registerEventHandler(name, tag, std::move(handler));
        });
    ffi->createAccountModels();
    ffi->m_environment.http = ffi->m_http.get(); // the sessions' web requests
    return ffi;
}

FFI::FFI(SessionEnvironment environment, QUuid sessionId) : m_environment(environment), m_sessionId(sessionId)
{
}

FFI::~FFI()
{
    // The stream is cut off first, so no item reaches models that are being taken down.
    m_subscription.cancel();
    m_dialogManager.reset(); // open dialogs complete while the models are still there
    m_serverModel.reset();   // before the core calls it may use
    // Released here, while the options and the network manager it was built on still exist.
    m_http.reset();
}

void FFI::createModels()
{
    // The models get a weak pointer: the bundle owns them, and a shared one would form a cycle
    // that never frees either.
    const std::weak_ptr<FFI> self = weak_from_this();
    m_imageModel = std::make_unique<ImageModel>(self);
    m_ffiModel = std::make_unique<FfiModel>(self);
    m_cursorModel = std::make_unique<CursorModel>(self);
    m_canvasModel = std::make_unique<CanvasModel>(self);
    m_serverModel = std::make_unique<ServerModel>(self);
    m_chatModel = std::make_unique<ChatModel>(self);
    m_fileModel = std::make_unique<FileModel>(self);
    m_userModel = std::make_unique<UserModel>();
    // Has to follow the user model, which it links to the address book and group models.
    createPeerModels();
    m_qualityMonitorModel = std::make_unique<QualityMonitorModel>(self);
    m_recordingModel = std::make_unique<RecordingModel>(self);
    m_inputModel = std::make_unique<InputModel>(self);
    m_elevationModel = std::make_unique<ElevationModel>();
    m_cmFileModel = std::make_unique<CmFileModel>();
    m_textureModel = std::make_unique<TextureModel>(self);
}

void FFI::createPeerModels()
{
    PlatformFFI* core = m_environment.platformFfi;
    // Without bindings the call object stays null, and the peer models are built with that null
    // pointer.
    if (core && core->hasBindings())
        m_peerCoreCalls = std::make_unique<TavrixPeerCoreCalls>(*core);
    m_peerViewSettings = std::make_unique<PeerViewSettings>(m_peerCoreCalls.get());
    m_peerTabModel = std::make_unique<PeerTabModel>(m_peerCoreCalls.get());
    // Only the main window's bundle binds the book lists to the window's global events.
    Peers::Registrar registrar;
    std::function<void(const QString&)> fire;
    if (core && m_environment.desktopType == DesktopType::main) {
        registrar = [core](const QString& name, const QString& tag, GlobalEventHandler handler) {
            return core->registerEventHandler(name, tag, std::move(handler));
        };
        fire = [core](const QString& name) {
            GlobalEvent event = GlobalEvent::object();
            event["name"] = name.toStdString();
            runDetached(fireEvent(core, std::move(event)), QStringLiteral("firing %1 failed:").arg(name));
        };
    }
    // Outside the main window both functions are empty here.
    m_abModel = std::make_unique<AbModel>(registrar, fire);
    m_groupModel = std::make_unique<GroupModel>(registrar);
    m_userModel->setOtherModels(m_abModel.get(), m_groupModel.get());
}

void FFI::createAccountModels()
{
    PlatformFFI* core = m_environment.platformFfi;
    m_network = std::make_unique<QNetworkAccessManager>();
    m_httpOptions = std::make_unique<OptionHelpers>(*core);
    m_http = std::make_unique<HttpService>(*core, *m_httpOptions, *m_network);
    std::function<void(const QString&)> fire;
    if (m_environment.desktopType == DesktopType::main) {
        fire = [core](const QString& name) {
            GlobalEvent event = GlobalEvent::object();
            event["name"] = name.toStdString();
            runDetached(fireEvent(core, std::move(event)), QStringLiteral("firing %1 failed:").arg(name));
        };
    }
    // The web service and the network manager must exist by now, and the three models below share
    // the resulting core by plain pointer.
    m_accountCore = makeTavrixAccountCore(*core, *m_http, std::move(fire), m_network.get());
    m_abModel->setAccountCore(m_accountCore.get());
    m_groupModel->setAccountCore(m_accountCore.get(), m_userModel.get());
    m_userModel->setAccountCore(m_accountCore.get());
    if (SessionUiServices* ui = m_environment.ui) {
        // Capturing this is enough, since the bundle owns the user model that keeps these
        // functions.
        m_userModel->setWaitingDialog({[ui](const QString& text) { return ui->showLoading(text); },
                                       [this](const QString& tag) { dialogManager().dismissByTag(tag); }});
    }
}

SessionDialogs& FFI::dialogManager()
{
    // Asked for on first use and then kept. If the window has no services or gives no manager, a
    // do-nothing one is kept instead, so callers get a valid reference either way.
    if (!m_dialogManager && m_environment.ui)
        m_dialogManager = m_environment.ui->dialogManager(m_sessionId);
    if (!m_dialogManager)
        m_dialogManager = std::make_shared<NoSessionDialogs>();
    return *m_dialogManager;
}

void FFI::start(const QString& peerId, SessionStartOptions options)
{
    // Lets a bundle that was closed before take stream items again.
    m_closed = false;
    // The first matching flag wins: with both file transfer and terminal set, the connection is a
    // file transfer.
    if (options.isFileTransfer) {
        m_connType = ConnType::fileTransfer;
    } else if (options.isViewCamera) {
        m_connType = ConnType::viewCamera;
    } else if (options.isPortForward) {
        m_connType = ConnType::portForward;
    } else if (options.isTerminal) {
        m_connType = ConnType::terminal;
    } else {
        m_chatModel->resetClientMode();
        m_connType = ConnType::defaultConn;
        m_canvasModel->setPeerId(peerId);
        m_cursorModel->setPeerId(peerId);
    }

    // Throws SessionStartError when the core refuses, so it comes before the stream is opened and
    // nothing listens to a refused session.
    registerSession(peerId, options);

    TavrixImpl& core = m_environment.platformFfi->ffiBind();
    if (m_connType == ConnType::defaultConn || m_connType == ConnType::viewCamera)
        m_textureModel->updateCurrentDisplay(options.display.value_or(0));
    runDetached(m_inputModel->updateTrackpadSpeed(), QStringLiteral("updateTrackpadSpeed"));

    m_tabWindowId = options.tabWindowId;
    m_startDisplay = options.display;
    // Displays are passed only when a display was moved to this window. A whole moved tab has no
    // display in its options and takes the plain start with its existing session id.
    if (options.tabWindowId && options.display && options.displays)
        m_stream.emplace(core.sessionStartWithDisplays(m_sessionId, peerId, *options.displays));
    else
        m_stream.emplace(core.sessionStart(m_sessionId, peerId));
    // Kept apart from m_id, which close() empties, so that events are dispatched under the id
    // given at the start.
    m_dispatchPeerId = peerId;
    m_imageModel->updateUserTextureRender();
    m_gpuSupport = core.mainHasGpuTextureRender();
    // Cleared for each start, so that the first item of the new stream asks the giving window
    // again.
    m_cachedDataRequested = false;
    // The listener holds the bundle weakly; otherwise the bundle's own stream would keep it alive.
    m_subscription = m_stream->listen([weak = weak_from_this()](EventToUI item) {
        if (auto ffi = weak.lock())
            ffi->onStreamItem(std::move(item));
    });
    m_id = peerId;
}

void FFI::registerSession(const QString& peerId, const SessionStartOptions& options)
{
    TavrixImpl& core = m_environment.platformFfi->ffiBind();
    // With no giving window this is a new session. An empty answer from the core means success,
    // and other text is the reason of the refusal.
    if (!options.tabWindowId) {
        const QString refused = core.sessionAddSync(
            m_sessionId, peerId, options.isFileTransfer, options.isViewCamera, options.isPortForward,
            options.isRdp, options.isTerminal, options.switchUuid, options.forceRelay, options.password,
            options.isSharedPassword, options.connToken);
        if (!refused.isEmpty())
            throw SessionStartError(refused.toStdString());
        // The shell is set by session id, so the session must have been added, and it must be set
        // before start() opens the stream.
        if (options.isTerminal && !options.terminalShell.isEmpty()) {
            const QString failed =
                core.sessionConfigureTerminal(m_sessionId, options.terminalShell, options.terminalAdmin);
            if (!failed.isEmpty())
                throw SessionStartError(failed.toStdString());
        }
        return;
    }
    if (!options.display)
        return; // a whole tab moved here: the core session with this id exists already
    // A failed attach is raised like a refused session, so the page does not wait for ever.
    QString failure;
    if (!options.displays) {
        failure =
            QStringLiteral(
                "Unreachable, failed to add existed session to %1, the displays is null while display is %2")
                .arg(peerId)
                .arg(*options.display);
    } else {
        const QString answer =
            core.sessionAddExistedSync(peerId, m_sessionId, *options.displays, options.isViewCamera);
        if (!answer.isEmpty())
            failure =
                QStringLiteral("Unreachable, failed to add existed session to %1, %2").arg(peerId, answer);
    }
    if (!failure.isEmpty()) {
        qDebug().noquote() << failure;
        throw SessionStartError(failure.toStdString());
    }
    // Reached only after a successful attach, so a failed one leaves the current display
    // untouched.
    m_ffiModel->pi->currentDisplay = *options.display;
}

void FFI::onStreamItem(EventToUI item)
{
    // Items already on their way when the session closed are dropped here.
    if (m_closed)
        return;
    // The first item of a moved session triggers the request. The flag is set before anything is
    // scheduled, so the items that follow do not ask again.
    if (m_tabWindowId && !m_cachedDataRequested) {
        m_cachedDataRequested = true;
        // The values are copied now because the request runs later. Without a start display the
        // whole tab has moved, so the giving window is told to close its own.
        auto fetch = [weak = weak_from_this(), window = *m_tabWindowId, peerId = m_id,
                      close = !m_startDisplay] {
            runDetached(fetchCachedData(weak, window, peerId, close),
                        QStringLiteral("get_cached_session_data"));
        };
        // The zero timer lets this item be handled first. With an owner as context, Qt drops the
        // call if the owner is destroyed before it fires.
        if (m_environment.lifetimeOwner)
            QTimer::singleShot(0, m_environment.lifetimeOwner, fetch);
        else
            QTimer::singleShot(0, fetch);
    }
    switch (item.kind()) {
    case EventToUI::Kind::Event: {
        // Most events are handled before this returns; only one that waits needs a task of its own.
        auto task = handleEventItem(weak_from_this(), item.field0Text());
        if (!task.isReady())
            runDetached(std::move(task), QStringLiteral("session event"));
        break;
    }
    case EventToUI::Kind::Rgba:
        runDetached(handleRgbaItem(weak_from_this(), item.field0()), QStringLiteral("session frame"));
        break;
    case EventToUI::Kind::Texture:
        handleTextureItem(item.field0(), item.field1());
        break;
    }
}

QCoro::Task<> FFI::handleEventItem(std::weak_ptr<FFI> weak, QString text)
{
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    if (text == QLatin1String("close")) {
        // Set without waiting, so the next item is already refused.
        ffi->m_closed = true;
        qDebug().noquote() << "Exit session event loop";
        co_return;
    }
    Json event;
    // A text that is not JSON, not an object or has no name ends only this event; the stream goes
    // on.
    try {
        event = Json::parse(text.toStdString());
        if (!event.is_object())
            throw std::invalid_argument("not a JSON object");
        if (!event.contains("name"))
            throw std::invalid_argument("no \"name\"");
    } catch (const std::exception& error) {
        qDebug().noquote() << "json.decode fail1(): " + QString::fromUtf8(error.what()) + ", " + text;
        co_return;
    }
    // The dispatcher made at start, run on the event this task owns.
    const QUuid sessionId = ffi->m_sessionId;
    const QString peerId = ffi->m_dispatchPeerId;
    // The strong pointer is dropped before the dispatch, so an event that waits for long cannot
    // keep a closed session alive.
    ffi.reset();
    try {
        co_await FfiModel::dispatchEvent(weak, sessionId, peerId, std::move(event));
    } catch (const std::exception& error) {
        qDebug().noquote() << "session event failed: " + errorText(error);
    }
}

QCoro::Task<> FFI::handleRgbaItem(std::weak_ptr<FFI> weak, int display)
{
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    // The display is passed on as an unsigned number, where -1 would become 18446744073709551615.
    if (display < 0) {
        qDebug().noquote() << QStringLiteral("frame of a negative display %1 dropped").arg(display);
        co_return;
    }
    const PlatformFFI& platform = *ffi->m_environment.platformFfi;
    const QUuid sessionId = ffi->m_sessionId;
    // Each frame has to be handed back to the core once. The flag lets the early exits and the
    // error path share one release without doing it twice.
    bool released = false;
    auto release = [&] {
        if (released)
            return;
        released = true;
        try {
            platform.nextRgba(sessionId, quint64(display));
        } catch (const std::exception& error) {
            qDebug().noquote() << "nextRgba failed: " + errorText(error);
        }
    };
    try {
        const quint64 size = platform.getRgbaSize(sessionId, quint64(display));
        // An empty frame is handed back too, like one that has no buffer.
        if (size == 0) {
            release();
            co_return;
        }
        const auto buffer = platform.getRgba(sessionId, display, size);
        if (!buffer) {
            release();
            co_return;
        }
        // Runs on its own so that the first frame's style updates do not hold up the decoding.
        runDetached(ffi->onEvent2UIRgba(), QStringLiteral("onEvent2UIRgba"));
        // Set before the call and not after it, so an error thrown by onRgba does not lead to a
        // second release below.
        released = true; // onRgba hands the buffer back itself
        auto decode = ffi->m_imageModel->onRgba(display, *buffer);
        // The decode task was made while the bundle was held; now only the task and the local
        // buffer it reads stay until it ends.
        ffi.reset();
        co_await std::move(decode);
    } catch (const std::exception& error) {
        qDebug().noquote() << "frame failed: " + errorText(error);
        release();
    }
}

void FFI::handleTextureItem(int display, bool gpu)
{
    qDebug().noquote() << QStringLiteral("EventToUI_Texture display:%1, gpuTexture:%2")
                              .arg(display)
                              .arg(gpu ? QStringLiteral("true") : QStringLiteral("false"));
    // A GPU texture is ignored when the core reported no support at the start, and such an item
    // does not count as a first image.
    if (gpu && !m_gpuSupport) {
        qDebug().noquote() << "the gpuTexture is not supported.";
        return;
    }
    m_textureModel->setTextureType(display, gpu);
    runDetached(onEvent2UIRgba(), QStringLiteral("onEvent2UIRgba"));
}

// Takes over a moved session: asks the giving window for its cached peer data, replays it into
// this bundle, registers the textures again and then requests fresh video. The bundle is held only
// between the waits.
QCoro::Task<> FFI::fetchCachedData(std::weak_ptr<FFI> weak, int tabWindowId, QString peerId, bool closeSource)
{
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    // What the request needs is copied out, because the bundle is released before the answer
    // comes.
    MultiWindowFacility* facility = ffi->m_environment.facility;
    const int fromId = ffi->m_environment.windowId;
    LifetimeGuard guard(ffi->m_environment.lifetimeOwner);
    ffi.reset();
    QString text;
    if (facility) {
        Json argument = Json::object();
        argument["id"] = peerId.toStdString();
        argument["close"] = closeSource;
        const WindowCallValue request = JsonText{QString::fromStdString(argument.dump())};
        auto call =
            facility->invokeMethod(tabWindowId, QStringLiteral("get_cached_session_data"), request, fromId);
        const WindowCallValue answer = co_await std::move(call);
        guard.check();
        text = windowCallText(answer);
    }
    // Also the way out when there is no window facility, since nothing was asked then.
    if (text.isEmpty()) {
        qDebug().noquote() << "Unreachable, the cached data is empty.";
        co_return;
    }
    const std::optional<CachedPeerData> data = CachedPeerData::fromString(text);
    if (!data) {
        qDebug().noquote() << "Unreachable, the cached data cannot be decoded.";
        co_return;
    }
    ffi = weak.lock();
    if (!ffi)
        co_return;
    // The permissions are in place before the replay starts.
    ffi->m_ffiModel->setPermissions(*data->permissions);
    auto replay = ffi->m_ffiModel->handleCachedPeerData(*data, peerId);
    ffi.reset();
    co_await std::move(replay);

    ffi = weak.lock();
    if (!ffi)
        co_return;
    // The giving window withdrew its registrations before it answered; ours may have come first.
    ffi->m_textureModel->registerAgain();
    // Read only after the replay, so that whatever it changed is included.
    const QUuid sessionId = ffi->m_sessionId;
    const int currentDisplay = ffi->currentDisplay();
    const int displayCount = ffi->displayCount();
    SessionUiServices* ui = ffi->m_environment.ui;
    TavrixImpl& core = ffi->m_environment.platformFfi->ffiBind();
    ffi.reset();
    if (ui) {
        auto refresh = ui->sessionRefreshVideo(sessionId, currentDisplay, displayCount);
        co_await std::move(refresh);
        guard.check();
    }
    if (weak.expired())
        co_return;
    // A negative display means all of them, for which there is no single index to send as an
    // unsigned number.
    if (currentDisplay < 0) {
        qDebug().noquote() << "no init messages requested for all displays";
        co_return;
    }
    co_await core.sessionRequestNewDisplayInitMsgs(sessionId, quint64(currentDisplay));
}

// Runs for each frame or texture item, but its two parts act only while their flags are set: the
// first takes down the waiting dialog, the second does the setup for the first image.
QCoro::Task<> FFI::onEvent2UIRgba()
{
    const std::weak_ptr<FFI> weak = weak_from_this();
    FfiModel& model = *m_ffiModel;
    if (model.waitForImageDialogShow.value()) {
        model.waitForImageDialogShow.set(false);
        model.cancelWaitForImageTimers();
        clearWaitingForImage(dialogManager(), m_sessionId);
    }
    if (!model.waitForFirstImage.value())
        co_return;
    // Cleared before the first wait, so a frame that arrives during the setup does not start it
    // again.
    model.waitForFirstImage.set(false);
    model.cancelPendingMonitorRestoreTimer();
    model.cancelRestartTimer();
    dialogManager().dismissAll();
    // An error in the setup is held back so that the pending monitor is still restored, and is
    // raised again afterwards.
    std::exception_ptr failure;
    try {
        co_await firstFrameSteps();
    } catch (...) {
        failure = std::current_exception();
    }
    if (weak.expired())
        co_return;
    _applyPendingMonitorRestore();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> FFI::firstFrameSteps()
{
    const std::weak_ptr<FFI> weak = weak_from_this();
    co_await m_canvasModel->updateViewStyle();
    if (weak.expired())
        co_return;
    co_await m_canvasModel->updateScrollStyle();
    if (weak.expired())
        co_return;
    co_await m_canvasModel->initializeEdgeScrollEdgeThickness();
    if (weak.expired())
        co_return;
    // The list is copied, so a callback may change the registered ones without upsetting the loop.
    const auto callbacks = m_imageModel->callbacksOnFirstImage();
    for (const auto& callback : callbacks)
        callback(m_id);
}

void FFI::_applyPendingMonitorRestore()
{
    const std::optional<int> display = m_ffiModel->takePendingMonitorRestore();
    if (!display || m_closed)
        return;
    const int count = displayCount();
    // -1 stands for all displays and needs at least one. With two displays, -1, 0 and 1 are
    // accepted and 2 is refused.
    const bool valid = *display == -1 ? count > 0 : (*display >= 0 && *display < count);
    if (!valid)
        return;
    PlatformFFI* platform = m_environment.platformFfi;
    // Captures the platform pointer and not the bundle, so the call stays usable without it.
    const SwitchDisplayCall switchDisplay = [platform](QUuid sessionId, QList<qint32> displays) {
        return platform->ffiBind().sessionSwitchDisplay(true, sessionId, displays);
    };
    openMonitorInTheSameTab(*display, *this, switchDisplay, false, false);
}

// Ends the session in an order that matters: stop taking items, save the view, empty the models,
// then close the core session if asked. After each wait it gives up if the bundle is gone.
QCoro::Task<> FFI::close(bool closeSession)
{
    const std::weak_ptr<FFI> weak = weak_from_this();
    m_closed = true;
    m_chatModel->close();
    // The terminal models are shared with whoever registered them, so dropping the map's pointers
    // alone need not end them.
    for (auto& [terminalId, model] : m_terminalModels)
        model->dispose();
    m_terminalModels.clear();
    // The view is saved only if an image was shown, and before the cursor and canvas models are
    // cleared, as their values are read here.
    if (m_imageModel->image()) {
        // The cursor is stored relative to its display: x 2120 on a display that starts at 1920 is
        // saved as 200.
        co_await setCanvasConfig(m_sessionId, m_ffiModel->pi->currentDisplay,
                                 m_cursorModel->x() - m_cursorModel->originX(),
                                 m_cursorModel->y() - m_cursorModel->originY(), m_canvasModel->x(),
                                 m_canvasModel->y(), m_canvasModel->scale());
        if (weak.expired())
            co_return;
    }
    m_imageModel->clearCallbacksOnFirstImage();
    co_await m_imageModel->update(std::nullopt);
    if (weak.expired())
        co_return;
    m_cursorModel->clear();
    m_ffiModel->clear();
    m_canvasModel->clear();
    m_inputModel->resetModifiers();
    m_inputModel->disposeRelativeMouseMode();
    // Without closeSession the core session lives on, as when another window takes it over.
    if (closeSession) {
        co_await m_environment.platformFfi->ffiBind().sessionClose(m_sessionId);
        if (weak.expired())
            co_return;
    }
    qDebug().noquote() << "model " + m_id + " closed";
    // Emptied last, because the log line above still names the peer.
    m_id.clear();
}

void FFI::registerTerminalModel(int terminalId, std::shared_ptr<TerminalModel> model)
{
    qDebug().noquote() << "[FFI] Registering terminal model for terminal " + QString::number(terminalId);
    // A second model for the same terminal id replaces the first.
    m_terminalModels.insert_or_assign(terminalId, std::move(model));
}

void FFI::unregisterTerminalModel(int terminalId)
{
    qDebug().noquote() << "[FFI] Unregistering terminal model for terminal " + QString::number(terminalId);
    m_terminalModels.erase(terminalId);
}

void FFI::routeTerminalResponse(const Json& event)
{
    // A response for a terminal that is not registered, or no longer is, is dropped silently.
    const auto it = m_terminalModels.find(TerminalModel::getTerminalIdFromEvt(event));
    if (it != m_terminalModels.end())
        it->second->handleTerminalResponse(event);
}

QCoro::Task<> FFI::login(QString osUsername, QString osPassword, QUuid sessionId, QString password,
                         bool remember)
{
    co_await m_environment.platformFfi->ffiBind().sessionLogin(sessionId, osUsername, osPassword, password,
                                                               remember);
}

QCoro::Task<> FFI::send2FA(QUuid sessionId, QString code, bool trustThisDevice)
{
    co_await m_environment.platformFfi->ffiBind().sessionSend2Fa(sessionId, code, trustThisDevice);
}

QCoro::Task<> FFI::setCanvasConfig(QUuid sessionId, int currentDisplay, double xCursor, double yCursor,
                                   double xCanvas, double yCanvas, double scale)
{
    // The whole view is stored as one JSON text under a single session option, so its values are
    // replaced together.
    Json canvas = Json::object();
    canvas["xCursor"] = xCursor;
    canvas["yCursor"] = yCursor;
    canvas["xCanvas"] = xCanvas;
    canvas["yCanvas"] = yCanvas;
    canvas["scale"] = scale;
    canvas["currentDisplay"] = currentDisplay;
    co_await m_environment.platformFfi->ffiBind().sessionSetFlutterOption(
        sessionId, QStringLiteral("canvas"), QString::fromStdString(canvas.dump()));
}

void FFI::clearWaitingForImage(SessionDialogs& dialogs, const QUuid& sessionId)
{
    // The tag is the session id without braces plus a fixed suffix. It must match the tag the
    // dialog was shown with, and it leaves other sessions' dialogs open.
    dialogs.dismissByTag(sessionId.toString(QUuid::WithoutBraces) + QLatin1String(kWaitingForImageTagSuffix));
}

int FFI::currentDisplay() const
{
    return m_ffiModel->pi->currentDisplay;
}

int FFI::displayCount() const
{
    // Converted to int so that it compares correctly with display numbers, which can be -1.
    return int(m_ffiModel->pi->displays.value().size());
}

void FFI::setSelectedDisplay(int display)
{
    m_ffiModel->lastSelectedDisplay = display;
}

void FFI::cancelPendingMonitorRestore()
{
    m_ffiModel->cancelPendingMonitorRestore();
}

void FFI::clearCurrentImage()
{
    m_imageModel->disposeImage();
}

void FFI::switchToNewDisplay(int display, bool updateCursorPos)
{
    m_ffiModel->switchToNewDisplay(display, m_sessionId, m_id, updateCursorPos);
}

/*
 * Keeps the tabs of one remote-desktop window, with the peer id as tab key and as the tag of the
 * per-peer states in the window's object registry. Calls of other windows reach handleCall through
 * the handler the constructor installs; their JSON goes through typed field readers, and addTab
 * turns it into a page. The tab controller reports back through onSelected and onRemoveId, which
 * keep the title, the shared states and the tab count in step and start closing the window after
 * its last tab. Work that waits checks a lifetime guard or a weak pointer before it goes on,
 * because the window may end meanwhile.
 */
#include "desktop/pages/connection_tab_page_state.h"

#include "common/app_assets.h"
#include "common/completer.h"
#include "common/dialog_services.h"
#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/option_rules.h"
#include "common/secret_masking.h"
#include "common/state_global.h"
#include "common/svg_color.h"
#include "core/platform_ffi.h"
#include "desktop/pages/close_session_on_dispose.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/close_confirm_dialog.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/remote_tab_label.h"
#include "desktop/widgets/toolbar_state.h"
#include "generated_bridge/task_cancelled.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_coords.h"
#include "models/cursor_coords.h"
#include "models/cursor_model.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/remote_window_coords.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "platform/multi_window_facility.h"
#include "platform/native_window_manager.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/option_helpers.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"
#include "utils/window_geometry.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/popup_menu.h"
#include "widgets/remote_menu_entry.h"
#include "widgets/toast.h"
#include "widgets/toolbar/toolbar_core_calls.h"
#include "widgets/unread_badge.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

QIcon monitorIcon(const char* name)
{
    return QIcon(
        renderSvg(assetPath(QStringLiteral("assets/icons/%1.svg").arg(QLatin1String(name))), QSize(36, 36)));
}

// A missing key and a value of another type look the same to the caller: {"id": 5} reads as no id.
// An empty text still counts as present.
std::optional<QString> textField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// "session_id": absent, or a valid UUID (lower-cased); anything else is refused.
std::optional<QUuid> sessionIdField(const Json& object)
{
    // Only a missing key means "no session". A present value of the wrong type, JSON null
    // included, becomes a null UUID below and throws, as does the all-zero UUID.
    if (!object.contains("session_id"))
        return std::nullopt;
    const auto session = textField(object, "session_id");
    const QUuid uuid = session ? QUuid::fromString(session->toLower()) : QUuid();
    if (uuid.isNull())
        throw std::invalid_argument("\"session_id\" is not a valid UUID");
    return uuid;
}

// Takes JSON integers only: 2 is read, while 2.0 and "2" give nullopt.
std::optional<int> intField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int>();
}

std::optional<bool> boolField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// All or nothing: [0, 1] gives two entries, but [0, "1"] gives nullopt and not a shortened list.
// An empty array gives an empty list, which differs from nullopt.
std::optional<QList<qint32>> intListField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QList<qint32> list;
    for (const Json& item : *it) {
        if (!item.is_number_integer())
            return std::nullopt;
        list.append(item.get<qint32>());
    }
    return list;
}

Json parseObject(const QString& text, const QString& method)
{
    // With exceptions off, broken text yields a discarded value, which is not an object. Syntax
    // errors and valid JSON such as [1] therefore end in the same exception, which names the
    // method.
    Json json = Json::parse(text.toStdString(), nullptr, false);
    if (!json.is_object())
        throw std::invalid_argument(("\"" + method + "\" expects a JSON object").toStdString());
    return json;
}

// A permission the map doesn't list counts as granted; only an explicit false denies it.
bool permitted(const PermissionMap& permissions, const char* name)
{
    const auto it = permissions.find(QString::fromLatin1(name));
    return it == permissions.end() || it->second;
}

} // namespace

ConnectionTabPageState::ConnectionTabPageState(RemoteWindowServices& services, const Json& params)
    : m_services(services)
{
    WindowContext& window = services.window;
    ObjectRegistry& objects = window.objects();
    FrameCoreCalls* core = &window.core().calls();
    m_controller = std::make_shared<DesktopTabController>(
        DesktopTabType::remoteScreen, services.tabs.clock,
        DesktopTabController::BuildFlags{[core] { return core->isIncomingOnly(); },
                                         [core] { return core->isOutgoingOnly(); }});
    objects.put(m_controller, {}, true);
    // The marks are shared through the registry: handleCall looks them up there, and the
    // destructor uses the same object through m_marks. An object already registered must be
    // reused, or the two would see different entries.
    m_marks = objects.findShared<CloseSessionOnDispose>();
    if (!m_marks) {
        m_marks = std::make_shared<CloseSessionOnDispose>();
        objects.put(m_marks, {}, true);
    }
    // Must come before the first updateRemoteCount, which looks this state up.
    RemoteCountState::init(objects);

    // The start parameter wins; the window's own id is the fallback when "windowId" is missing or
    // not an integer.
    m_windowId = intField(params, "windowId").value_or(window.windowId());
    m_startPeerId = textField(params, "id");
    const std::optional<QRectF> screenRect = parseParamScreenRect(params);
    // A screen given in the parameters decides where the window goes, so onFirstShown later skips
    // restoring a saved position.
    m_fullscreenStart = screenRect.has_value();
    m_startDisplay = intField(params, "display");
    window.geometry().tryMoveToScreenAndSetFullscreen(screenRect);

    if (m_startPeerId) {
        ConnectionTypeState::init(objects, *m_startPeerId);
        // Set before addTab, so that a selection made while the start tab is added can already
        // reach it.
        m_controller->onSelected = [this](const QString& peerId) { onSelected(peerId); };
        // Read as the call reads it: an invalid session id opens no tab (never a new session instead).
        try {
            // Called only for its exception; addTab reads the value again. On a refusal the window
            // stays without a tab and the count below becomes 0.
            sessionIdField(params);
            addTab(params, *m_startPeerId);
        } catch (const std::invalid_argument& error) {
            qWarning().noquote() << "The window's start parameters are refused:" << error.what();
        }
        updateRemoteCount();
    }
    m_controller->onRemoved = [this](int, const QString& peerId) { onRemoveId(peerId); };

    // The window holds the handler and may call it after this object has ended. The weak pointer
    // turns such a call into an empty answer.
    const QPointer<ConnectionTabPageState> self(this);
    window.setMethodHandler(
        [self](QString method, WindowCallValue argument, int from) -> QCoro::Task<WindowCallValue> {
            if (!self)
                co_return WindowCallValue{};
            co_return co_await self->handleCall(std::move(method), std::move(argument), from);
        });
}

ConnectionTabPageState::~ConnectionTabPageState()
{
    // Pages whose state is already gone are skipped. The others get the marks too, among them the
    // entry that "get_cached_session_data" leaves for a peer handed to another window.
    for (const auto& weak : m_pages) {
        if (const auto page = weak.lock())
            page->closeSessionAtWindowEnd(m_marks.get());
    }
}

// `params` counts only on the first call for a window. Later calls return the existing state and
// ignore what they pass.
ConnectionTabPageState& ConnectionTabPageState::of(RemoteWindowServices& services, const Json& params)
{
    ObjectRegistry& objects = services.window.objects();
    if (auto* state = objects.tryFind<ConnectionTabPageState>())
        return *state;
    return objects.put(std::make_shared<ConnectionTabPageState>(services, params), {}, true);
}

void ConnectionTabPageState::onFirstShown()
{
    // A window started on a given screen never gets past this test, so its position is not
    // restored at any later showing either.
    if (m_shown || m_fullscreenStart)
        return;
    m_shown = true;
    // Waits for the next turn of the event loop and reads the first tab's key only then; without
    // tabs the key is empty. With `this` as context, the timer does nothing once the object has
    // ended.
    QTimer::singleShot(0, this, [this] {
        const QString firstKey =
            m_controller->length() > 0 ? m_controller->state().tabs.front().key : QString();
        runDetached(m_services.window.geometry().restoreWindowPosition(WindowType::RemoteDesktop, m_windowId,
                                                                       firstKey, m_startDisplay),
                    QStringLiteral("Failed to restore the window position:"));
    });
}

// The caller must make sure that the peer has no tab yet and that "session_id" is valid;
// sessionIdField would throw from here otherwise.
void ConnectionTabPageState::addTab(const Json& params, const QString& peerId)
{
    RemotePageArgs args;
    args.id = peerId;
    args.password = textField(params, "password").value_or(QString());
    // These two stay optional, so that the page can tell "not given" from an explicit false. The
    // password and the switch UUID fall back to empty text instead.
    args.isSharedPassword = boolField(params, "isSharedPassword");
    args.forceRelay = boolField(params, "forceRelay");
    args.switchUuid = textField(params, "switch_uuid").value_or(QString());
    args.sessionId = sessionIdField(params); // checked by the callers
    args.tabWindowId = intField(params, "tab_window_id");
    args.display = intField(params, "display");
    args.displays = intListField(params, "displays");
    args.tabController = m_controller.get();
    FFI* global = m_services.window.objects().tryFind<FFI>();
    // Without a global FFI or its platform part there are no core calls to build on, and
    // toolbarState stays null. tabMenuItems allows for that.
    if (global && global->environment().platformFfi)
        args.toolbarState = std::make_shared<ToolbarState>(
            makeTavrixToolbarCoreCalls(global->environment().platformFfi->ffiBind()));

    TabInfo tab;
    tab.key = peerId;
    tab.label = peerId;
    tab.selectedIcon = monitorIcon("desktop_monitor_sharp");
    tab.unselectedIcon = monitorIcon("desktop_monitor_outlined");
    tab.closable = true;
    const QPointer<ConnectionTabPageState> self(this);
    // The tab's close button goes through the audit note, not straight to the controller. The weak
    // pointer covers a tab that outlives this object.
    tab.onClose = [self, peerId] {
        if (self)
            runDetached(self->closeTabAfterNote(peerId), QStringLiteral("Failed to close the tab:"));
    };
    auto* page = new RemotePage(m_services, std::move(args));
    page->setObjectName(peerId);
    // Dropping ended states at each new tab keeps the list from growing with every tab ever
    // opened. The remaining ones are what the destructor walks.
    std::erase_if(m_pages, [](const auto& weak) { return weak.expired(); });
    m_pages.push_back(page->state());
    tab.page = TabPage(page);
    m_controller->add(std::move(tab));
}

RemotePage* ConnectionTabPageState::pageOf(const QString& key) const
{
    // Null when there is no page for the key or it is of another type, so callers test the result
    // before using it.
    return qobject_cast<RemotePage*>(m_controller->pageOf(key));
}

void ConnectionTabPageState::onSelected(const QString& peerId)
{
    RemotePage* page = pageOf(peerId);
    // Without a session there is nothing to make current; the title and the unread count are then
    // left as they are.
    if (!page || !page->ffi())
        return;
    WindowContext& window = m_services.window;
    TavrixImpl& core = page->ffi()->environment().platformFfi->ffiBind();
    runDetached(core.setCurSessionId(page->ffi()->sessionId()), QStringLiteral("setCurSessionId failed:"));
    const QString label = tablabelGetter(window.core().calls(), peerId);
    window.windowManager().setTitle(getWindowNameWithId(label, WindowType::RemoteDesktop));
    // Selecting the tab counts as reading its chat. The state is only looked up, not created, as
    // the peer may have none.
    if (auto* unread = window.objects().tryFind<SharedStateEntry<shared_state_traits::UnreadChatCount>>(
            UnreadChatCountState::tag(peerId)))
        unread->value.set(0);
}

void ConnectionTabPageState::onRemoveId(const QString& peerId)
{
    ObjectRegistry& objects = m_services.window.objects();
    // The last tab has gone, so the window starts to close. The rest of the method still runs and
    // clears the peer's states.
    if (m_controller->length() == 0) {
        const QPointer<ConnectionTabPageState> self(this);
        MultiWindowFacility* facility = &m_services.window.facility();
        const int id = m_windowId;
        // The first callback reports "has a tab" once this object has ended, which stops the loop.
        // The other two hold the facility and the id by themselves, so they don't need this
        // object.
        runDetached(loopCloseWindow(
                        m_services.tabs.clock, [self] { return !self || self->m_controller->length() > 0; },
                        [facility, id] { return !facility->hasWindow(id) || facility->isHidden(id); },
                        [facility, id] {
                            if (facility->hasWindow(id))
                                facility->close(id);
                        },
                        m_services.window.lifetimeOwner()),
                    QStringLiteral("Failed to close the window after its last tab:"));
    }
    ConnectionTypeState::remove(objects, peerId);
    StateGlobal& state = m_services.window.stateGlobal();
    // This is a copy of the map; it is set back only when the peer had an entry, so an unrelated
    // removal doesn't touch the shared value.
    QMap<QString, bool> modes = state.relativeMouseModes.value();
    if (modes.remove(peerId))
        state.relativeMouseModes.set(modes);
    updateRemoteCount();
}

QCoro::Task<> ConnectionTabPageState::loopCloseWindow(DeferredRunner& clock, std::function<bool()> hasTab,
                                                      std::function<bool()> isHidden,
                                                      std::function<void()> close, QObject* lifetimeOwner,
                                                      int passes)
{
    LifetimeGuard guard(lifetimeOwner);
    // One close may not take effect at once, so each pass tests again before it repeats the
    // request. With the defaults of 20 passes and 100 ms, that is at most 20 requests in about two
    // seconds. A tab added during a wait ends the loop at the next test, and the window stays.
    for (int pass = 0; pass < passes; ++pass) {
        if (hasTab() || isHidden())
            co_return;
        close();
        co_await sleepOn(clock, kLoopCloseWindowIntervalMs);
        // The owner may have ended during the wait, so this comes before the callbacks run again.
        guard.check();
    }
}

void ConnectionTabPageState::updateRemoteCount()
{
    ObjectRegistry& objects = m_services.window.objects();
    RemoteCountState::find(objects).set(m_controller->length());
}

QString ConnectionTabPageState::callLogLine(const QString& method, const WindowCallValue& argument,
                                            int fromWindowId)
{
    QString args = windowCallValueToString(argument);
    if (const auto* text = std::get_if<JsonText>(&argument)) {
        // Parsed without exceptions, so that malformed text can't make the logging fail before the
        // call itself is handled.
        Json json = Json::parse(text->text.toStdString(), nullptr, false);
        if (json.is_object() && json.contains("password")) {
            json["password"] = kMaskedSecret;
            args = QString::fromStdString(json.dump());
        }
    } else if (const auto* map = std::get_if<QVariantMap>(&argument); map && map->contains("password")) {
        // Masks a copy; the argument is still needed unchanged by the call being logged.
        QVariantMap masked = *map;
        masked.insert(QStringLiteral("password"), QString::fromLatin1(kMaskedSecret));
        args = windowCallValueToString(masked);
    }
    return QStringLiteral("[Remote Page] call ") + method + QStringLiteral(" with args ") + args +
           QStringLiteral(" from window ") + QString::number(fromWindowId);
}

// The query methods return their answers directly. The later branches fall through to the count
// update at the end, and so does an unknown method, which thus gets an empty answer.
QCoro::Task<WindowCallValue> ConnectionTabPageState::handleCall(QString method, WindowCallValue argument,
                                                                int fromWindowId)
{
    qDebug().noquote() << callLogLine(method, argument, fromWindowId);
    // Taken before the branches, so that the last step can tell whether one of them ended this
    // object.
    const QPointer<ConnectionTabPageState> self(this);
    WindowCallValue answer;
    if (method == QLatin1String("active_session")) {
        // The answer tells the caller whether this window has the peer's tab. Raising the window
        // runs detached, so the caller doesn't wait for it.
        const bool found = m_controller->jumpToByKey(windowCallText(argument));
        if (found)
            runDetached(m_services.window.tavrixWinManager().windowOnTop(m_windowId),
                        QStringLiteral("windowOnTop failed:"));
        co_return found;
    }
    if (method == QLatin1String("active_display_session")) {
        // An argument that isn't a JSON object throws here, while a missing or mistyped "id" or
        // "display" merely answers false.
        const Json json = parseObject(windowCallText(argument), method);
        const auto id = textField(json, "id");
        const auto display = intField(json, "display");
        const bool found = id && display && m_controller->jumpToByKeyAndDisplay(*id, *display);
        if (found)
            runDetached(m_services.window.tavrixWinManager().windowOnTop(m_windowId),
                        QStringLiteral("windowOnTop failed:"));
        co_return found;
    }
    if (method == QLatin1String("get_remote_list")) {
        QStringList ids;
        // Gives the keys in tab order, as in "a,b"; without tabs the answer is an empty text.
        for (const TabInfo& tab : m_controller->state().tabs)
            ids.append(tab.key);
        co_return ids.join(QLatin1Char(','));
    }
    if (method == QLatin1String("get_session_id_list")) {
        QStringList entries;
        // Gives "id,session" pairs joined by semicolons, as in "a,<uuid>;b,". The second pair
        // shows a tab without a session: it keeps its comma, so the reader can still split each
        // pair.
        for (const TabInfo& tab : m_controller->state().tabs) {
            RemotePage* page = pageOf(tab.key);
            const QString session =
                page && page->ffi() ? page->ffi()->sessionId().toString(QUuid::WithoutBraces) : QString();
            entries.append(tab.key + QLatin1Char(',') + session);
        }
        co_return entries.join(QLatin1Char(';'));
    }

    if (method == QLatin1String("new_remote_desktop")) {
        const Json json = parseObject(windowCallText(argument), method);
        const auto id = textField(json, "id");
        if (!id)
            throw std::invalid_argument("\"new_remote_desktop\" needs the text \"id\"");
        // Must be counted before the tab is added: 0 tells the placement that the window had no
        // tabs before this connection.
        const int tabsBefore = m_controller->length();
        const std::optional<int> display = intField(json, "display");
        const std::optional<QRectF> screenRect = parseParamScreenRect(json);
        const QString peerId = *id;
        // Nothing in this branch suspends, so the placement runs after the tab has been added or
        // selected. Its values are captured by copy, as `json` is gone by then.
        QTimer::singleShot(0, this, [this, peerId, tabsBefore, display, screenRect] {
            runDetached(newConnectWindowWork(peerId, tabsBefore, display, screenRect),
                        QStringLiteral("Failed to place the window for a new connection:"));
        });
        ObjectRegistry& objects = m_services.window.objects();
        ConnectionTypeState::init(objects, peerId);
        try {
            // Checked before any tab is touched, so a bad session id is refused even when the
            // peer's tab is already open.
            sessionIdField(json);
        } catch (const std::invalid_argument& error) {
            // The throw below skips the common count update at the end, so it is done here.
            updateRemoteCount();
            throw std::invalid_argument(std::string("\"new_remote_desktop\": ") + error.what());
        }
        // A present tab of the peer is only selected: a discarded page would reset its shared states.
        if (const int index = m_controller->indexOf(peerId); index >= 0)
            m_controller->jumpTo(index, false);
        else
            addTab(json, peerId);
    } else if (method == QLatin1String("onDestroy")) {
        m_controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        m_services.window.reloadCurrentWindow();
    } else if (method == QLatin1String("get_cached_session_data")) {
        const Json json = parseObject(windowCallText(argument), method);
        const auto id = textField(json, "id");
        const auto close = boolField(json, "close");
        // Both fields are required, because "close" decides between reading the data (false) and
        // giving the tab away (true); no default is assumed.
        if (!id || !close)
            throw std::invalid_argument(
                "\"get_cached_session_data\" needs the text \"id\" and the truth \"close\"");
        RemotePage* page = pageOf(*id);
        // Unlike bad arguments, an absent tab or session is no exception: it is logged and the
        // caller gets an empty answer.
        if (!page || !page->ffi()) {
            qDebug().noquote() << "Failed to get cached session data: " +
                                      (page ? QStringLiteral("the tab of ") + *id +
                                                  QStringLiteral(" has no session")
                                            : QStringLiteral("no tab of ") + *id);
        } else {
            // Read before the tab is closed below, since the data belongs to the page's session
            // object.
            answer = page->ffi()->ffiModel().cachedPeerData.toString();
            if (*close) {
                // The taking window's textures replace these: withdrawn before the hand-over.
                page->ffi()->textureModel().withdrawRegistrations();
                // The mark must be in place before closeBy, so that it can be found when the page
                // goes.
                m_services.window.objects().find<CloseSessionOnDispose>().entries.insert(*id, false);
                m_controller->closeBy(*id);
            }
        }
    } else if (method == QLatin1String("remote_window_coords")) {
        if (const std::optional<QString> coords = remoteWindowCoords())
            answer = JsonText{*coords};
    } else if (method == QLatin1String("set_fullscreen")) {
        // Only the exact text "true" turns full screen on. Any other text, and a value that isn't
        // text, turns it off.
        const auto* text = std::get_if<QString>(&argument);
        m_services.window.stateGlobal().setFullscreen(text && *text == QLatin1String("true"));
    }
    if (self)
        updateRemoteCount();
    co_return answer;
}

// The parameters are taken by value because the timer callback that starts this work returns at
// its first wait.
QCoro::Task<> ConnectionTabPageState::newConnectWindowWork(QString peerId, int tabsBefore,
                                                           std::optional<int> display,
                                                           std::optional<QRectF> screenRect)
{
    WindowContext& window = m_services.window;
    LifetimeGuard guard(window.lifetimeOwner());
    StateGlobal& state = window.stateGlobal();
    // Full screen is left first, in the native window and in the shared state, so that the new
    // frame is applied to a normal window.
    if (state.fullscreen.value()) {
        window.windowManager().setFullScreen(false);
        state.setFullscreen(false, false);
    }
    co_await window.geometry().setNewConnectWindowFrame(m_windowId, peerId, tabsBefore,
                                                        WindowType::RemoteDesktop, display, screenRect);
    guard.check();
    // Leaves the window a short time with its new frame before it is raised. The guard is checked
    // after each wait, as the window may close in between.
    co_await sleepOn(m_services.tabs.clock, kWindowOnTopDelayMs);
    guard.check();
    co_await window.tavrixWinManager().windowOnTop(m_windowId);
}

std::optional<QString> ConnectionTabPageState::remoteWindowCoords()
{
    const int selected = m_controller->state().selected;
    // Guards the index below: no selection (a negative index) or an empty tab list means there are
    // no coordinates to give.
    if (selected < 0 || selected >= m_controller->length())
        return std::nullopt;
    RemotePage* page = pageOf(m_controller->state().tabs[std::size_t(selected)].key);
    const auto ffi = page ? page->ffi() : nullptr;
    const std::optional<QRectF> displays = ffi ? ffi->ffiModel().displaysRect() : std::nullopt;
    if (!displays)
        return std::nullopt;
    QRectF frame;
    // A frame that can't be read, as may happen with a hidden window, means no coordinates; the
    // call doesn't fail.
    try {
        frame = m_services.window.facility().getFrame(m_windowId);
    } catch (const std::exception& error) {
        qDebug().noquote()
            << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(m_windowId);
        return std::nullopt;
    }
    // Must come before the cursor is read below, so that the answer includes its effect.
    ffi->cursorModel().moveLocal();
    RemoteWindowCoords coords;
    coords.windowRect = frame;
    coords.canvas = CanvasCoords::fromCanvasModel(ffi->canvasModel());
    coords.cursor = CursorCoords::fromCursorModel(ffi->cursorModel());
    coords.remoteRect = *displays;
    return QString::fromStdString(coords.toJson().dump());
}

QCoro::Task<bool> ConnectionTabPageState::auditNoteCancelled(QString peerId)
{
    // Without a note handler nobody can cancel, so the close goes ahead.
    if (!m_services.auditNoteCancelled)
        co_return false;
    // A copy kept in this coroutine, so the callable lives until the awaited note has finished.
    const auto note = m_services.auditNoteCancelled;
    co_return co_await note(std::move(peerId));
}

QCoro::Task<> ConnectionTabPageState::closeTabAfterNote(QString peerId)
{
    const QPointer<ConnectionTabPageState> self(this);
    LifetimeGuard guard(m_services.window.lifetimeOwner());
    const bool cancelled = co_await auditNoteCancelled(peerId);
    // Two checks, as two things may have ended while the note was open: the guard covers the
    // window's lifetime owner, `self` covers this object.
    guard.check();
    if (!cancelled && self)
        m_controller->closeBy(peerId);
}

QCoro::Task<std::optional<bool>> ConnectionTabPageState::handleWindowCloseButton()
{
    LifetimeGuard guard(m_services.window.lifetimeOwner());
    const int count = m_controller->length();
    // Only a sole tab gets the audit note. With three tabs, for example, the note is skipped and
    // the confirmation below decides.
    if (count == 1) {
        const bool cancelled = co_await auditNoteCancelled(m_controller->state().tabs.front().key);
        guard.check();
        if (cancelled)
            co_return false;
    }
    // The length is read again, because tabs may have come or gone during the note: if a second
    // tab arrived, the confirmation applies instead. A window without tabs closes straight away.
    if (m_controller->length() < 2) {
        m_controller->clear();
        co_return true;
    }
    bool answer = true;
    FrameCoreCalls& core = m_services.window.core().calls();
    const QString key = QString::fromLatin1(close_confirm::kConfirmOptionKey);
    // With the option off nobody is asked and `answer` stays true. A refusal leaves the tabs as
    // they are.
    if (option2bool(key, core.getLocalOption(key))) {
        answer = co_await closeConfirmDialog(m_services.tabs);
        guard.check();
    }
    if (answer)
        m_controller->clear();
    co_return answer;
}

QWidget* ConnectionTabPageState::tabLabel(const QString& key, QWidget* icon, QWidget* label)
{
    ObjectRegistry& objects = m_services.window.objects();
    // Must come before find, as the label may be asked for before anything else has set up the
    // peer's connection type.
    ConnectionTypeState::init(objects, key);
    ConnectionType& type = ConnectionTypeState::find(objects, key);
    auto* fingerprint =
        objects.tryFind<SharedStateEntry<shared_state_traits::Fingerprint>>(FingerprintState::tag(key));
    auto* unread = objects.tryFind<SharedStateEntry<shared_state_traits::UnreadChatCount>>(
        UnreadChatCountState::tag(key));
    // Without a fingerprint state the label is a plain row of the icon and text, either of which
    // may be null.
    if (!fingerprint) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        if (icon)
            layout->addWidget(icon);
        if (label)
            layout->addWidget(label);
        return row;
    }
    FrameCoreCalls* core = &m_services.window.core().calls();
    FFI* global = objects.tryFind<FFI>();
    PlatformFFI* platform = global ? global->environment().platformFfi : nullptr;
    RemoteTabLabel::Texts texts;
    texts.fingerprintTitle = core->translate(QStringLiteral("Fingerprint"));
    // Without the platform part, connectionText stays unset.
    if (platform) {
        texts.connectionText = [platform](bool secure, bool direct, const QString& streamType) {
            return OptionHelpers(*platform).getConnectionText(secure, direct, streamType);
        };
    }
    return new RemoteTabLabel(icon, label, type, fingerprint->value, unread ? &unread->value : nullptr,
                              std::move(texts));
}

QList<ConnectionTabPageState::MenuItem> ConnectionTabPageState::tabMenuItems(const QString& key)
{
    QList<MenuItem> items;
    ObjectRegistry& objects = m_services.window.objects();
    RemotePage* page = pageOf(key);
    const auto ffi = page ? page->ffi() : nullptr;
    auto* type = objects.tryFind<ConnectionType>(ConnectionTypeState::tag(key));
    // The peer information and permissions are read below, so an unfinished connection gets an
    // empty list, for which tabMenu builds no menu.
    if (!ffi || !type || !type->isValid() || !ffi->ffiModel().pi->isSet.value())
        return items;
    FrameCoreCalls& core = m_services.window.core().calls();
    const QUuid sessionId = ffi->sessionId();
    const FfiModel& model = ffi->ffiModel();
    const QString platform = model.pi->platform;
    const QPointer<ConnectionTabPageState> self(this);
    // The menu action shares ownership of the toolbar state, so it can still run if the page goes
    // while the menu is open.
    const std::shared_ptr<ToolbarState> toolbar = page->state()->args().toolbarState;

    const bool hidden = toolbar && toolbar->hide().value();
    items.append({core.translate(hidden ? QStringLiteral("Show Toolbar") : QStringLiteral("Hide Toolbar")),
                  [toolbar, sessionId] {
                      if (toolbar)
                          runDetached(toolbar->switchHide(sessionId), QStringLiteral("switchHide failed:"));
                  }});
    // Offered only when another tab would remain in this window.
    if (m_controller->length() > 1) {
        // The text is "window,peer,session,RemoteDesktop", such as "3,a,<uuid>,RemoteDesktop".
        // Peer and session are filled in by one arg call, so a "%" sequence inside the peer id
        // isn't taken for a placeholder.
        const QString text = QStringLiteral("%1,%2,%3,RemoteDesktop")
                                 .arg(m_windowId)
                                 .arg(key, sessionId.toString(QUuid::WithoutBraces));
        MultiWindowFacility* facility = &m_services.window.facility();
        const int from = m_windowId;
        items.append({core.translate(QStringLiteral("Move tab to new window")), [facility, text, from] {
                          // The inner lambda captures nothing and takes its values as parameters:
                          // they are kept in the coroutine while it waits, whereas captures would
                          // vanish with the temporary lambda.
                          runDetached(
                              [](MultiWindowFacility* target, QString argument, int id) -> QCoro::Task<> {
                                  co_await target->invokeMethod(MultiWindowFacility::kMainWindowId,
                                                                QStringLiteral("move_tab_to_new_window"),
                                                                argument, id);
                              }(facility, text, from),
                              QStringLiteral("move_tab_to_new_window failed:"));
                      }});
    }
    const PermissionMap& permissions = *model.permissions;
    // Input needs both the peer's permission and a session that isn't view-only.
    if (permitted(permissions, "keyboard") && !model.viewOnly) {
        DialogServices* dialogs = &m_services.window.dialogServices();
        items.append({core.translate(QStringLiteral("Insert Lock")), [dialogs, sessionId] {
                          runDetached(dialogs->sessionLockScreen(sessionId),
                                      QStringLiteral("Insert Lock failed:"));
                      }});
        if (platform == QLatin1String("Linux") || model.pi->sasEnabled) {
            items.append({core.translate(QStringLiteral("Insert Ctrl + Alt + Del")), [dialogs, sessionId] {
                              runDetached(dialogs->sessionCtrlAltDel(sessionId),
                                          QStringLiteral("Insert Ctrl + Alt + Del failed:"));
                          }});
        }
    }
    // The empty text marks the divider; tabMenu tests for exactly that.
    items.append({QString(), {}});
    auto* fingerprint =
        objects.tryFind<SharedStateEntry<shared_state_traits::Fingerprint>>(FingerprintState::tag(key));
    // Read when the menu is built, so the action copies the fingerprint as it was then; it is
    // empty if the peer has no such state.
    const QString print = fingerprint ? fingerprint->value.value() : QString();
    WindowContext* window = &m_services.window;
    items.append({core.translate(QStringLiteral("Copy Fingerprint")), [window, print] {
                      onCopyFingerprint(window->dialogServices(), window->rootOverlay(), print);
                  }});
    items.append({core.translate(QStringLiteral("Close")), [self, key] {
                      if (self)
                          runDetached(self->closeTabAfterNote(key),
                                      QStringLiteral("Failed to close the tab:"));
                  }});
    return items;
}

QWidget* ConnectionTabPageState::tabMenu(const QString& key)
{
    const QList<MenuItem> items = tabMenuItems(key);
    if (items.isEmpty())
        return nullptr;
    QList<PopupMenuEntry> entries;
    for (const MenuItem& item : items) {
        if (item.text.isEmpty()) {
            entries.append(PopupMenuDivider{12});
            continue;
        }
        PopupMenuItem entry;
        entry.height = 20;
        entry.onTap = item.action;
        auto* text = new QLabel(item.text);
        entry.child = text;
        entries.append(entry);
    }
    // The menu is made without a parent, so the caller has to take it over.
    return new PopupMenu(entries, std::make_shared<QList<QSize>>());
}

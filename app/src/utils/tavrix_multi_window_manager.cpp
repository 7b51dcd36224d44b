/*
 * Opens peer sessions in sub windows, reuses or closes those windows, and carries the calls
 * between them. Most session requests pass from newSession or a monitor or tab request to
 * newSessionInternal, which picks an existing tab window, a hidden window or a new one; terminals
 * go straight to newSessionWindow. The window ids are kept per kind, and two further sets tell
 * shown windows from hidden ones. Changes made through registration run the listeners, and once no
 * window is shown, onActiveWindowChanged closes the sub windows and then the main one.
 */
#include "utils/tavrix_multi_window_manager.h"

#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/option_rules.h"
#include "common/state_global.h"
#include "common/window_option_keys.h"
#include "platform/multi_window_facility.h"
#include "platform/native_window_manager.h"
#include "utils/detached_task.h"
#include "utils/window_geometry.h"

#include <QColor>
#include <QDebug>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// An absent value becomes JSON null, so its key is still written, unlike the optional keys that
// buildSubWindowArguments leaves out.
Json optionalText(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json optionalFlag(const std::optional<bool>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The set is ordered, so ids 3 and 1 give "{1, 3}"; an empty set gives "{}".
QString joinIds(const std::set<int>& ids)
{
    QStringList parts;
    for (int id : ids)
        parts.append(QString::number(id));
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
}

// Names the call that asks an existing window to take a session. Main and Unknown host no sessions
// and give an empty string.
QString methodFor(WindowType kind)
{
    switch (kind) {
    case WindowType::RemoteDesktop:
        return QStringLiteral("new_remote_desktop");
    case WindowType::FileTransfer:
        return QStringLiteral("new_file_transfer");
    case WindowType::ViewCamera:
        return QStringLiteral("new_view_camera");
    case WindowType::PortForward:
        return QStringLiteral("new_port_forward");
    case WindowType::Terminal:
        return QStringLiteral("new_terminal");
    case WindowType::Main:
    case WindowType::Unknown:
        break;
    }
    return {};
}

} // namespace

Json buildSubWindowArguments(WindowType kind, const QString& peerId, const NewSessionOptions& options)
{
    // These four keys are present for each kind, with null for a missing password or forceRelay.
    // The keys added below appear only when their option is set, so the callers choose them by
    // resetting options first.
    Json json{{"type", windowTypeIndex(kind)},
              {"id", peerId.toStdString()},
              {"password", optionalText(options.password)},
              {"forceRelay", optionalFlag(options.forceRelay)}};
    if (options.switchUuid)
        json["switch_uuid"] = options.switchUuid->toStdString();
    if (options.isRDP)
        json["isRDP"] = *options.isRDP;
    if (options.isSharedPassword)
        json["isSharedPassword"] = *options.isSharedPassword;
    if (options.connToken)
        json["connToken"] = options.connToken->toStdString();
    return json;
}

Json buildTerminalArguments(const QString& peerId, const NewSessionOptions& options,
                            const QString& terminalShell, bool terminalAdmin)
{
    // All eight keys are written, with null for absent options. switchUuid and isRDP are not
    // passed on to a terminal.
    return Json{{"type", windowTypeIndex(WindowType::Terminal)},
                {"terminalShell", terminalShell.toStdString()},
                {"terminalAdmin", terminalAdmin},
                {"id", peerId.toStdString()},
                {"password", optionalText(options.password)},
                {"forceRelay", optionalFlag(options.forceRelay)},
                {"isSharedPassword", optionalFlag(options.isSharedPassword)},
                {"connToken", optionalText(options.connToken)}};
}

QString jsonText(const Json& json)
{
    return QString::fromStdString(json.dump());
}

// Throws for any other type of answer, so a caller asking window after window stops with an error
// instead of taking a malformed answer for "no" and opening a duplicate.
bool activeSessionAnswer(const WindowCallValue& answer)
{
    if (const auto* flag = std::get_if<bool>(&answer))
        return *flag;
    throw std::runtime_error("the answer to \"active_session\" is not a boolean");
}

TavrixMultiWindowManager::TavrixMultiWindowManager(Collaborators collaborators) : m_(std::move(collaborators))
{
    // The lambda captures this without a context object, so Qt cannot drop the connection by
    // itself. The handle is kept for the destructor, which must disconnect before the facility can
    // signal again.
    m_windowClosed = QObject::connect(&m_.facility, &MultiWindowFacility::windowClosed,
                                      [this](int windowId) { forgetWindow(windowId); });
}

TavrixMultiWindowManager::~TavrixMultiWindowManager()
{
    QObject::disconnect(m_windowClosed);
}

void TavrixMultiWindowManager::forgetWindow(int windowId)
{
    // The main window is in none of the per-kind lists and does not count as hidden, so there is
    // nothing to forget.
    if (windowId == MultiWindowFacility::kMainWindowId)
        return;
    for (QList<int>& windows : m_windows)
        windows.removeAll(windowId);
    // A window is either shown or hidden. A hidden one leaves this set, the erase below then
    // returns 0, and no listener runs.
    m_inactiveWindowIds.erase(windowId);
    // A shown window that went by itself counts as unregistered, as when it is hidden.
    if (m_activeWindowIds.erase(windowId) != 0)
        runDetached(notifyListeners(), QStringLiteral("Failed to notify the active-window listeners:"));
}

int TavrixMultiWindowManager::ownId() const
{
    // An instance without a window id of its own speaks as the main window.
    return m_.currentWindowId.value_or(MultiWindowFacility::kMainWindowId);
}

QList<int>* TavrixMultiWindowManager::listOf(WindowType kind)
{
    if (kind == WindowType::Main || kind == WindowType::Unknown)
        return nullptr;
    // operator[] creates an empty list for a kind used for the first time, so the pointer can be
    // appended to. Kinds without a list give null, which callers have to check.
    return &m_windows[kind];
}

QList<int> TavrixMultiWindowManager::windowsOf(WindowType kind) const
{
    // The main window is its own single-entry list, so call() can address it like any other kind.
    if (kind == WindowType::Main)
        return {MultiWindowFacility::kMainWindowId};
    // Returned by value on purpose: callers suspend while walking the list, and windows opened or
    // closed meanwhile change m_windows but not their copy. An unknown kind gives an empty list.
    return m_windows.value(kind);
}

void TavrixMultiWindowManager::addActiveWindowListener(ActiveWindowListener listener)
{
    m_activeWindowListeners.push_back(std::move(listener));
}

QCoro::Task<WindowCallValue> TavrixMultiWindowManager::send(int windowId, QString method,
                                                            WindowCallValue arguments)
{
    // Every call between windows passes here: a caller whose window is gone ends quietly.
    LifetimeGuard guard(m_.lifetimeOwner);
    // method and arguments are moved into the call and ownId() is read before the suspension. The
    // check comes straight after it, before the caller goes on with an answer that may arrive
    // after its window has gone.
    WindowCallValue answer =
        co_await m_.facility.invokeMethod(windowId, std::move(method), std::move(arguments), ownId());
    guard.check();
    co_return answer;
}

QCoro::Task<MultiWindowCallResult> TavrixMultiWindowManager::call(WindowType kind, QString method,
                                                                  WindowCallValue arguments)
{
    // Without a window of this kind nothing is sent and an empty result is returned.
    const QList<int> windows = windowsOf(kind);
    if (windows.isEmpty())
        co_return MultiWindowCallResult{};
    // The first shown window wins, else the first of the list. With windows 2, 3 and 5 and 3 and 5
    // shown, the target is 3; with none shown it is 2.
    int target = windows.first();
    for (int id : windows) {
        if (m_activeWindowIds.count(id)) {
            target = id;
            break;
        }
    }
    co_return MultiWindowCallResult{co_await send(target, std::move(method), std::move(arguments))};
}

bool TavrixMultiWindowManager::openInTabsFor(WindowType kind)
{
    // Only remote desktop sessions have a setting for this; the other kinds are always opened as
    // tabs.
    if (kind != WindowType::RemoteDesktop)
        return true;
    const QString key = QString::fromLatin1(WindowOptionKey::kEnableOpenNewConnectionsInTabs);
    return option2bool(key, m_.core.getLocalOption(key));
}

QCoro::Task<MultiWindowCallResult> TavrixMultiWindowManager::newRemoteDesktop(QString id,
                                                                              NewSessionOptions options)
{
    // Reset so that buildSubWindowArguments leaves out the keys that do not apply to this kind,
    // even when the caller filled them.
    options.isRDP.reset();
    options.connToken.reset();
    co_return co_await newSession(WindowType::RemoteDesktop, methodFor(WindowType::RemoteDesktop), id,
                                  options);
}

QCoro::Task<MultiWindowCallResult> TavrixMultiWindowManager::newFileTransfer(QString id,
                                                                             NewSessionOptions options)
{
    // connToken is kept here, unlike for a remote desktop session.
    options.switchUuid.reset();
    options.isRDP.reset();
    co_return co_await newSession(WindowType::FileTransfer, methodFor(WindowType::FileTransfer), id, options);
}

QCoro::Task<MultiWindowCallResult> TavrixMultiWindowManager::newViewCamera(QString id,
                                                                           NewSessionOptions options)
{
    options.switchUuid.reset();
    options.isRDP.reset();
    co_return co_await newSession(WindowType::ViewCamera, methodFor(WindowType::ViewCamera), id, options);
}

QCoro::Task<MultiWindowCallResult> TavrixMultiWindowManager::newPortForward(QString id, bool isRDP,
                                                                            NewSessionOptions options)
{
    options.switchUuid.reset();
    // Set in each case, so the isRDP key is written even when it is false.
    options.isRDP = isRDP;
    co_return co_await newSession(WindowType::PortForward, methodFor(WindowType::PortForward), id, options);
}

QCoro::Task<MultiWindowCallResult> TavrixMultiWindowManager::newSession(WindowType kind, QString method,
                                                                        QString id, NewSessionOptions options)
{
    const Json arguments = buildSubWindowArguments(kind, id, options);
    const bool openInTabs = openInTabsFor(kind);
    const QList<int> windows = windowsOf(kind);
    // With tabs on and a single window the question is skipped, since the request goes to that
    // window anyway. With two windows, or with tabs off, each is asked in turn, and the first to
    // answer true ends the request without opening anything.
    if (windows.size() >= 2 || !openInTabs) {
        for (int windowId : windows) {
            if (activeSessionAnswer(co_await send(windowId, QStringLiteral("active_session"), id)))
                co_return MultiWindowCallResult{};
        }
    }
    co_return co_await newSessionInternal(openInTabs, kind, method, id, arguments);
}

// Chooses where a session goes. With tabs on it is a window of the kind, or a new one if there is
// none; with tabs off it is a hidden window of the kind, or else a new one. A screenRect means the
// caller decides the placement, so neither the saved position nor the default frame is applied.
QCoro::Task<MultiWindowCallResult>
TavrixMultiWindowManager::newSessionInternal(bool openInTabs, WindowType kind, QString method, QString id,
                                             Json arguments, std::optional<QRectF> screenRect)
{
    const QList<int> windows = windowsOf(kind);
    const JsonText text{jsonText(arguments)};
    if (openInTabs && !windows.isEmpty())
        co_return co_await call(kind, method, text);
    if (openInTabs) {
        co_await newSessionWindow(kind, id, arguments, false);
        co_return MultiWindowCallResult{};
    }
    if (!m_inactiveWindowIds.empty()) {
        for (int windowId : windows) {
            // The hidden set mixes all kinds, so it is matched against this kind's list: with
            // windows 2 and 4 and hidden ids 4 and 7, window 4 is reused.
            if (!m_inactiveWindowIds.count(windowId))
                continue;
            // Placed before the session message is sent, so the window is in position when it
            // takes the peer.
            if (!screenRect)
                co_await m_.geometry.restoreWindowPosition(kind, windowId, id);
            co_await send(windowId, method, text);
            // A remote desktop window gets just the message; the other kinds are shown from here.
            if (method != QLatin1String("new_remote_desktop"))
                m_.facility.show(windowId);
            // Moves the id from the hidden to the shown set. It is detached so that the request
            // does not wait for the listeners.
            runDetached(registerActiveWindow(windowId),
                        QStringLiteral("Failed to register window %1:").arg(windowId));
            co_return MultiWindowCallResult{};
        }
    }
    co_await newSessionWindow(kind, id, arguments, screenRect.has_value());
    co_return MultiWindowCallResult{};
}

// Creates a window with the arguments as its start text, gives it a frame and a title, then
// registers and lists it. Nothing in the body suspends, so the window is in its kind's list when
// the call returns.
QCoro::Task<int> TavrixMultiWindowManager::newSessionWindow(WindowType kind, QString peerId, Json arguments,
                                                            bool skipDefaultFrame)
{
    const int windowId = m_.facility.createWindow(jsonText(arguments));
    m_.facility.setBackgroundColor(windowId, Qt::black);
    if (!skipDefaultFrame) {
        // The size grows with the id so that centred windows do not cover each other exactly:
        // window 1 gets 1300 by 740, window 3 gets 1340 by 780.
        m_.facility.setFrame(windowId, QRectF(0, 0, 1280 + 20 * windowId, 720 + 20 * windowId));
        m_.facility.center(windowId);
    }
    // The label callback is optional; without it the title uses the peer id.
    const QString label = m_.tabLabel ? m_.tabLabel(peerId) : peerId;
    m_.facility.setTitle(windowId, getWindowNameWithId(label, kind));
    // A QCoro task runs at once up to its first suspension, so the id is already in the shown set,
    // and the first listener may have begun, before the id is appended to the list below.
    runDetached(registerActiveWindow(windowId),
                QStringLiteral("Failed to register window %1:").arg(windowId));
    if (QList<int>* list = listOf(kind))
        list->append(windowId);
    co_return windowId;
}

QCoro::Task<> TavrixMultiWindowManager::newTerminal(QString id, NewSessionOptions options,
                                                    QString terminalShell, bool terminalAdmin)
{
    // Only a request without a particular shell may end at an existing terminal window; naming a
    // shell opens a new window without asking.
    if (terminalShell.isEmpty()) {
        const QList<int> windows = windowsOf(WindowType::Terminal);
        // Newest window first, as new ids are appended at the end. The first true answer ends the
        // request.
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            if (activeSessionAnswer(co_await send(*it, QStringLiteral("active_session"), id)))
                co_return;
        }
    }
    // Hidden terminal windows are not reused here, unlike in newSessionInternal.
    co_await newSessionWindow(WindowType::Terminal, id,
                              buildTerminalArguments(id, options, terminalShell, terminalAdmin), false);
}

QCoro::Task<> TavrixMultiWindowManager::notifyListeners()
{
    // A copy: a listener must not change the list, but a late addition must not break the walk either.
    const auto listeners = m_activeWindowListeners;
    // Awaited one after another in the order they were added. An exception from one skips the rest
    // and reaches whoever awaits this task.
    for (const auto& listener : listeners)
        co_await listener();
}

QCoro::Task<> TavrixMultiWindowManager::registerActiveWindow(int windowId)
{
    // Both sets change before the first await, so the listeners see the new state.
    m_activeWindowIds.insert(windowId);
    m_inactiveWindowIds.erase(windowId);
    co_await notifyListeners();
}

QCoro::Task<> TavrixMultiWindowManager::unregisterActiveWindow(int windowId)
{
    m_activeWindowIds.erase(windowId);
    // Hidden sub windows are candidates for reuse and closing. The main window is neither, so it
    // only leaves the shown set.
    if (windowId != MultiWindowFacility::kMainWindowId)
        m_inactiveWindowIds.insert(windowId);
    co_await notifyListeners();
}

void TavrixMultiWindowManager::clearWindowType(WindowType kind)
{
    // Empties just the per-kind list; the shown and hidden sets are left to the caller.
    if (QList<int>* list = listOf(kind))
        list->clear();
}

QCoro::Task<> TavrixMultiWindowManager::closeSubWindowsOf(WindowType kind)
{
    // A copy, because a windowClosed signal can reach forgetWindow during the walk and remove ids
    // from the member list.
    const QList<int> windows = windowsOf(kind);
    if (windows.isEmpty())
        co_return;
    // The index tells which window is last. Terminals 2, 5 and 6 are all closed but only the
    // position of 6 is saved, whereas windows of other kinds are each saved.
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const int windowId = windows[i];
        // Terminal windows share one frame record: the last one's is the one kept.
        if (kind != WindowType::Terminal || i == windows.size() - 1) {
            qInfo().noquote() << QStringLiteral("closing multi window, type: WindowType.%1 id: %2")
                                     .arg(windowTypeName(kind))
                                     .arg(windowId);
            // Has its own try block so that a position that cannot be saved does not keep the
            // window open.
            try {
                // Flushed: the instance may end before a debounced write would run.
                co_await m_.geometry.saveWindowPosition(kind, windowId, true);
            } catch (const std::exception& e) {
                qWarning().noquote()
                    << QStringLiteral("Failed to save window position of %1, %2").arg(windowId).arg(e.what());
            }
        }
        try {
            // The block on closing must be lifted before close() is called, or the window would
            // hold on to its refusal.
            m_.facility.setPreventClose(windowId, false);
            m_.facility.close(windowId);
            // Erased directly, without running the listeners from here, because the shutdown that
            // they may start can be the very caller of this walk.
            m_activeWindowIds.erase(windowId);
            m_inactiveWindowIds.erase(windowId);
        } catch (const std::exception& e) {
            qWarning().noquote()
                << QStringLiteral("Failed to close window %1: %2").arg(windowId).arg(e.what());
            // One failed close ends the walk for this kind: later windows stay open, and the list
            // is not cleared, so their ids remain known.
            co_return;
        }
    }
    clearWindowType(kind);
}

QCoro::Task<> TavrixMultiWindowManager::closeAllSubWindows()
{
    // Every kind starts at once; the windows of one kind close one after another.
    std::vector<QCoro::Task<>> running;
    // A QCoro task starts when it is created, so collecting the tasks first lets the kinds
    // overlap; awaiting each inside this loop would run them in sequence.
    for (WindowType kind : kSubWindowTypes)
        running.push_back(closeSubWindowsOf(kind));
    for (auto& task : running)
        co_await std::move(task);
}

QCoro::Task<> TavrixMultiWindowManager::onActiveWindowChanged()
{
    qInfo().noquote() << "[MultiWindowHandler] active window changed:" << joinIds(m_activeWindowIds);
    // The application ends only when no window is shown any more. Hidden sub windows do not keep
    // it alive; they are closed below.
    if (!m_activeWindowIds.empty())
        co_return;
    // The main window goes last, and it is closed even if closing the sub windows failed.
    try {
        co_await closeAllSubWindows();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to close sub windows:" << e.what();
    }
    qInfo().noquote() << "Start closing Tavrix...";
    m_.facility.setPreventClose(MultiWindowFacility::kMainWindowId, false);
    m_.facility.close(MultiWindowFacility::kMainWindowId);
}

QCoro::Task<> TavrixMultiWindowManager::windowOnTop(std::optional<int> windowId)
{
    qInfo().noquote() << QStringLiteral("Bring window '%1' on top")
                             .arg(windowId ? QString::number(*windowId) : QStringLiteral("null"));
    // Without an id the instance raises its own window and registers it under the main window's
    // id, so this path is for the main window and needs ownWindow to be set.
    if (!windowId) {
        NativeWindowManager& window = *m_.ownWindow;
        if (m_.state.isMinimized)
            window.restore();
        window.show();
        window.focus();
        co_await registerActiveWindow(MultiWindowFacility::kMainWindowId);
        co_return;
    }
    m_.facility.focus(*windowId);
    m_.facility.show(*windowId);
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    runDetached(
        [](TavrixMultiWindowManager* self, int id) -> QCoro::Task<> {
            co_await self->send(MultiWindowFacility::kMainWindowId, QStringLiteral("show"),
                                windowIdArgument(id));
        }(this, *windowId),
        QStringLiteral("Failed to report window %1 shown:").arg(*windowId));
}

void TavrixMultiWindowManager::reloadAllWindows()
{
    // This window is rebuilt through its callback, if there is one; the sub windows are told by
    // message.
    if (m_.reloadCurrentWindow)
        m_.reloadCurrentWindow();
    // The ids come from the facility, not from m_windows. Each window gets its own detached call,
    // so a slow or failing one does not hold up the rest.
    for (int windowId : m_.facility.getAllSubWindowIds()) {
        runDetached(
            [](TavrixMultiWindowManager* self, int id) -> QCoro::Task<> {
                co_await self->send(id, QStringLiteral("rebuild"), {});
            }(this, windowId),
            QStringLiteral("Failed to rebuild window %1:").arg(windowId));
    }
}

QCoro::Task<> TavrixMultiWindowManager::moveTabToNewWindow(int windowId, QString peerId, QString sessionId,
                                                           WindowType kind)
{
    // Other kinds are ignored without an error.
    if (kind != WindowType::RemoteDesktop && kind != WindowType::ViewCamera)
        co_return;
    // Carries the existing session's id and the window it leaves, in place of the password and
    // connection options of a new session.
    const Json arguments{{"type", windowTypeIndex(kind)},
                         {"id", peerId.toStdString()},
                         {"tab_window_id", windowId},
                         {"session_id", sessionId.toStdString()}};
    // Passing false for openInTabs rules out the existing shown windows, so the tab lands in a
    // hidden window of its kind or in a new one.
    co_await newSessionInternal(false, kind, methodFor(kind), peerId, arguments);
}

QCoro::Task<> TavrixMultiWindowManager::openMonitorSession(int tabWindowId, QString peerId, int display,
                                                           int displayCount, std::optional<QRectF> screenRect,
                                                           int kindIndex)
{
    // Any index other than that of ViewCamera is handled as a remote desktop.
    const WindowType kind = kindIndex == windowTypeIndex(WindowType::ViewCamera) ? WindowType::ViewCamera
                                                                                 : WindowType::RemoteDesktop;
    const QList<int> windows = windowsOf(kind);
    // With fewer than two windows no question is asked. Otherwise the first window to answer true
    // for this peer and display ends the request.
    if (windows.size() >= 2) {
        for (int windowId : windows) {
            const JsonText text{jsonText(Json{{"id", peerId.toStdString()}, {"display", display}})};
            if (activeSessionAnswer(co_await send(windowId, QStringLiteral("active_display_session"), text)))
                co_return;
        }
    }
    Json displays = Json::array();
    // -1 asks for every display: with a displayCount of 3 the list is [0, 1, 2], while display 2
    // gives [2]. The "display" key below still carries -1.
    if (display == -1) {
        for (int i = 0; i < displayCount; ++i)
            displays.push_back(i);
    } else {
        displays.push_back(display);
    }
    Json arguments{{"type", kindIndex},
                   {"id", peerId.toStdString()},
                   {"tab_window_id", tabWindowId},
                   {"display", display},
                   {"displays", displays}};
    // The rectangle travels twice: in the arguments for the window, and as a parameter that makes
    // newSessionInternal skip its own placement.
    if (screenRect)
        arguments["screen_rect"] = screenRectToJson(*screenRect);
    co_await newSessionInternal(false, kind, methodFor(kind), peerId, arguments, screenRect);
}

QCoro::Task<QStringList> TavrixMultiWindowManager::getOtherRemoteWindowCoords(int windowId)
{
    QStringList coords;
    for (int id : windowsOf(WindowType::RemoteDesktop)) {
        // Leaves out the asking window and the hidden ones, so only other shown windows are
        // queried.
        if (id == windowId || !m_activeWindowIds.count(id))
            continue;
        const WindowCallValue answer = co_await send(id, QStringLiteral("remote_window_coords"), QString());
        const QString text = windowCallText(answer);
        // An empty text or the text "null" means the window has no coordinates to give, so it adds
        // no entry.
        if (!text.isEmpty() && text != QLatin1String("null"))
            coords.append(text);
    }
    co_return coords;
}

QCoro::Task<std::vector<Json>> TavrixMultiWindowManager::getOtherRemoteWindowCoordsFromMain()
{
    // Asks the main window and passes this window's own id as text.
    const WindowCallValue answer = co_await send(
        MultiWindowFacility::kMainWindowId, QStringLiteral("remote_window_coords"), QString::number(ownId()));
    std::vector<Json> coords;
    // The answer is encoded twice: an array of strings, each of which is JSON text itself, hence
    // the second parse per entry. Text that does not parse throws to the awaiting caller.
    const Json list = Json::parse(windowCallText(answer).toStdString());
    for (const Json& text : list)
        coords.push_back(Json::parse(text.get<std::string>()));
    co_return coords;
}

void TavrixMultiWindowManager::openMonitorInNewTabOrWindow(int display, QString peerId, int displayCount,
                                                           std::optional<QRectF> screenRect)
{
    // Names this window as the origin by its id from the shared state. An instance with no window
    // type of its own asks for a remote desktop.
    Json request{{"window_id", m_.state.windowId},
                 {"peer_id", peerId.toStdString()},
                 {"display", display},
                 {"display_count", displayCount},
                 {"window_type", windowTypeIndex(m_.currentWindowType.value_or(WindowType::RemoteDesktop))}};
    if (screenRect)
        request["screen_rect"] = screenRectToJson(*screenRect);
    // Sent to the main window without waiting, so the caller returns before the monitor session is
    // open. As in windowOnTop, the values go in as parameters to outlive the lambda.
    runDetached(
        [](TavrixMultiWindowManager* self, QString text) -> QCoro::Task<> {
            WindowCallValue argument = JsonText{text}; // named: a braced temporary in co_await is freed twice
            co_await self->send(MultiWindowFacility::kMainWindowId, QStringLiteral("open_monitor_session"),
                                std::move(argument));
        }(this, jsonText(request)),
        QStringLiteral("Failed to open monitor session:"));
}

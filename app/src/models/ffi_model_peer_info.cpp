// FfiModel: what the peer tells of itself ("peer_info", "sync_peer_info", "sync_platform_additions")
// and the replay of a tab moved from another window.
#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/canvas_model.h"
#include "models/chat_model.h"
#include "models/cursor_model.h"
#include "models/elevation_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/input_model.h"
#include "models/session_ui_services.h"
#include "models/shared_state.h"
#include "models/terminal_model.h"
#include "utils/detached_task.h"

#include <QDebug>

#include <stdexcept>

namespace {

// Fills PeerInfo from what the peer reports and keeps cachedPeerData in step, so that
// handleCachedPeerData can play the same state back. handlePeerInfo is the main path: it stores
// the event, settles the current display, prepares the models for the connection type, raises
// isSet and at last brings the keyboard mode up to date. handleSyncPeerInfo and
// handlePlatformAdditions apply later, partial changes. Where handlePeerInfo waits, it releases
// the FFI and looks for it again before it touches the model.
constexpr auto kVirtualDisplayKeys = {"tavrix_virtual_displays", "amyuni_virtual_displays"};

// The number of displays a "displays" text lists, when it is a readable list.
std::optional<int> peekDisplayCount(const Json& event)
{
    const auto it = event.find("displays");
    if (it == event.end() || !it->is_string())
        return std::nullopt;
    // Parsing without exceptions turns bad text into a value that is no array; the complaint is
    // left to decodeDisplays, which throws.
    const Json list = Json::parse(it->get<std::string>(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    return int(list.size());
}

} // namespace

// All or nothing: a display is known by its position, so skipping a bad entry would shift the
// index of those behind it.
QList<Display> FfiModel::decodeDisplays(const QString& text) const
{
    const Json list = Json::parse(text.toStdString());
    if (!list.is_array())
        throw std::invalid_argument("\"displays\" is not a list");
    QList<Display> displays;
    for (const Json& object : list) {
        if (!object.is_object())
            throw std::invalid_argument("\"displays\" holds an entry that is not an object");
        displays.append(evtToDisplay(object));
    }
    return displays;
}

QCoro::Task<> FfiModel::handlePeerInfo(Json event, QString peerId, bool fromCache)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    const std::shared_ptr<PeerInfo> info = pi;
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    const ConnType type = ffi->connType();

    ffi->chatModel().voiceCallStatus.set(VoiceCallStatus::notStarted);
    runDetached(_queryAuditGuid(peerId), QStringLiteral("_queryAuditGuid"));
    Json cached = event;
    // The resolutions stay out of the cache, which is why a replay does not call
    // handleResolutions.
    cached.erase("resolutions");
    cachedPeerData.peerInfo = std::move(cached);
    runDetached(core.mainLoadRecentPeers(), QStringLiteral("mainLoadRecentPeers"));
    ffi->dialogManager().dismissAll();

    info->version = json_fields::text(event, "version");
    info->isSupportMultiUiSession = core.isSupportMultiUiSession(info->version);
    info->username = json_fields::text(event, "username");
    info->hostname = json_fields::text(event, "hostname");
    info->platform = json_fields::text(event, "platform");
    info->sasEnabled = json_fields::textOr(event, "sas_enabled") == QLatin1String("true");

    const QString currentText = json_fields::text(event, "current_display");
    bool ok = false;
    int reported = currentText.toInt(&ok);
    if (!ok)
        throw std::invalid_argument("\"current_display\" is not a decimal integer");
    // An index outside the peer's own list would be stored and shown as nothing at all.
    if (const auto count = peekDisplayCount(event);
        reported != -1 && count && *count > 0 && (reported < 0 || reported >= *count)) {
        qDebug().noquote() << QStringLiteral(
                                  "peer_info: current display %1 is not one of the %2 displays, 0 is used")
                                  .arg(currentText)
                                  .arg(*count);
        // With 2 displays a reported 2 becomes 0. -1 passes the test, and any number does when the
        // list is empty or unreadable.
        reported = 0;
    }
    // Kept once it holds an index, so later reports do not change it; handleSyncPeerInfo falls
    // back to this display when the selected one disappears.
    if (info->primaryDisplay == -1)
        info->primaryDisplay = reported;
    // With other sessions open to the same peer, this session's own selection stays, and that one
    // is published below rather than the reported index.
    if (core.peerGetSessionsCount(peerId, connTypeIndex(type)) <= 1)
        info->currentDisplay = reported;
    trySetState<CurrentDisplayState>(*ffi, peerId, info->currentDisplay);

    if (isPeerAndroid()) {
        touchMode = true;
    } else {
        // The local option decides when it is set, and then just "Y" counts; otherwise any text in
        // the session's own option turns touch mode on.
        const QString local = core.mainGetLocalOption(QStringLiteral("touch-mode"));
        if (local.isEmpty()) {
            auto read = core.sessionGetOption(m_sessionId, QStringLiteral("touch-mode"));
            ffi.reset();
            const std::optional<QString> option = co_await std::move(read);
            ffi = weak.lock();
            if (!ffi)
                co_return;
            touchMode = option && !option->isEmpty();
        } else {
            touchMode = local == QLatin1String("Y");
        }
    }

    switch (type) {
    case ConnType::fileTransfer: {
        runDetached(ffi->fileModel().onReady(), QStringLiteral("FileModel::onReady"));
        break;
    }
    case ConnType::terminal: {
        // A copy: a model's onReady may register or unregister models.
        const auto terminals = ffi->terminalModels();
        for (const auto& [terminalId, terminal] : terminals)
            terminal->onReady();
        break;
    }
    case ConnType::defaultConn:
    case ConnType::viewCamera: {
        const QList<Display> displays = decodeDisplays(json_fields::text(event, "displays"));
        info->displays.store(displays);
        info->displaysCount.set(int(displays.size()));
        // -1 passes this test, so the view of all displays gets its rectangle too; an index that
        // is too high for the new list does not.
        if (info->currentDisplay < int(displays.size()))
            runDetached(updateCurDisplay(m_sessionId), QStringLiteral("updateCurDisplay"));
        decidePendingMonitorRestore(*ffi, reported, fromCache);
        // Displays are the sign that the connection works: the retry wait, the offline window and
        // the silent restart's timer are all reset. Left armed, that timer would reconnect a
        // working session.
        if (!displays.isEmpty()) {
            reconnectTimeout = 1;
            offlineSince.reset();
            cancelRestartTimer();
            waitForFirstImage.set(true);
            textureRenderSwitched = false;
        }
        const Json features = Json::parse(json_fields::text(event, "features").toStdString());
        if (!features.is_object())
            throw std::invalid_argument("\"features\" is not an object");
        const auto privacy = features.find("privacy_mode");
        info->features.privacyMode =
            privacy != features.end() && privacy->is_boolean() && privacy->get<bool>();
        if (!fromCache) {
            const auto resolutions = event.find("resolutions");
            handleResolutions(
                resolutions != event.end() && resolutions->is_string()
                    ? std::optional<QString>(QString::fromStdString(resolutions->get<std::string>()))
                    : std::nullopt);
        }
        ffi->elevationModel().onPeerInfo(*info);
        break;
    }
    case ConnType::portForward:
    case ConnType::rdp:
        break;
    }

    if (type == ConnType::defaultConn) {
        setViewOnly(peerId, core.sessionGetToggleOptionSync(m_sessionId, QStringLiteral("view-only")));
        setShowMyCursor(core.sessionGetToggleOptionSync(m_sessionId, QStringLiteral("show-my-cursor")));
    }
    if (type == ConnType::defaultConn || type == ConnType::viewCamera) {
        const QString additions = json_fields::textOr(event, "platform_additions");
        if (!additions.isEmpty()) {
            try {
                const Json decoded = Json::parse(additions.toStdString());
                if (!decoded.is_object())
                    throw std::invalid_argument("not a JSON object");
                // The new object replaces the old one whole, where handlePlatformAdditions merges;
                // undecodable text is logged and leaves the former additions.
                info->platformAdditions = decoded;
            } catch (const std::exception& error) {
                qDebug().noquote() << "Failed to decode platformAdditions " + QString::fromUtf8(error.what());
            }
        }
    }

    // Raised after the fields are filled, so data that throws above leaves it as it was.
    // shouldAutoRetryOnOffline and the relay hint read it as the sign of a session that has had
    // its peer info.
    info->isSet.set(true);
    if (StateGlobal* state = ffi->environment().stateGlobal)
        state->resetLastResolutionGroupValues(peerId);

    ffi.reset();
    co_await checkDesktopKeyboardMode();
    ffi = weak.lock();
    if (!ffi)
        co_return;
    auto keyboardMode = ffi->inputModel().updateKeyboardMode();
    ffi.reset();
    co_await std::move(keyboardMode);
    if (weak.expired())
        co_return;

    notifyObservers();
    // A replay does not open further windows; just a fresh peer info may spread the displays over
    // the screens.
    if (!fromCache)
        runDetached(tryUseAllMyDisplaysForTheRemoteSession(peerId),
                    QStringLiteral("tryUseAllMyDisplaysForTheRemoteSession"));
}

// Decides whether the display selected last is to be restored after the peer has reported its own.
// With 1 selected last and 0 reported, 1 is restored if it still exists; with 1 reported there is
// nothing to do. A replay, or the option to use all local displays, rules it out too.
void FfiModel::decidePendingMonitorRestore(const FFI& ffi, int reportedDisplay, bool fromCache)
{
    std::optional<int> pending = lastSelectedDisplay;
    if (fromCache || !pending || *pending == reportedDisplay) {
        pending.reset();
    } else if (ffi.environment()
                   .platformFfi->ffiBind()
                   .sessionGetUseAllMyDisplaysForTheRemoteSession(m_sessionId)
                   .value_or(QString()) == QLatin1String("Y")) {
        pending.reset();
    } else {
        // -1 stands for all displays, so it needs a list that is not empty instead of a valid
        // index.
        const bool valid = *pending == -1 ? pi->displays.value().size() > 0 : pi->isValidDisplay(*pending);
        if (!valid)
            pending.reset();
    }
    // The former timer goes before the new choice is stored, so that it cannot act early on a
    // display chosen for this report.
    cancelPendingMonitorRestoreTimer();
    pendingMonitorRestoreDisplay = pending;
    DeferredRunner* clock = ffi.environment().clock;
    if (!pending || !clock)
        return;
    constexpr std::chrono::milliseconds kRestoreDelay{1500};
    pendingMonitorRestoreTimer = clock->schedule(kRestoreDelay, [weak = m_parent] {
        if (auto owner = weak.lock()) {
            owner->ffiModel().pendingMonitorRestoreTimer.reset();
            owner->_applyPendingMonitorRestore();
        }
    });
}

QCoro::Task<> FfiModel::handleSyncPeerInfo(Json event, QUuid sessionId, QString peerId)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        co_return;
    const std::shared_ptr<PeerInfo> info = pi;
    if (event.contains("displays")) {
        const QString text = json_fields::text(event, "displays");
        cachedPeerData.peerInfo["displays"] = text.toStdString();
        const QList<Display> displays = decodeDisplays(text);
        info->displays.store(displays);
        info->displaysCount.set(int(displays.size()));
        SessionUiServices* ui = ffi->environment().ui;
        if (info->currentDisplay == -1 || info->isValidDisplay(info->currentDisplay)) {
            runDetached(updateCurDisplay(sessionId), QStringLiteral("updateCurDisplay"));
        } else if (!displays.isEmpty()) {
            if (ui)
                ui->msgBox(sessionId, QStringLiteral("custom-nook-nocancel-hasclose-info"),
                           QStringLiteral("Prompt"), QStringLiteral("display_is_plugged_out_msg"), QString());
            // The first choice is the primary display; if that has gone too, 0 exists because the
            // list is not empty.
            const int next = info->isValidDisplay(info->primaryDisplay) ? info->primaryDisplay : 0;
            runDetached(
                ffi->environment().platformFfi->ffiBind().sessionSwitchDisplay(true, sessionId, {next}),
                QStringLiteral("sessionSwitchDisplay"));
            // Without multi-session support the local index is left alone here;
            // handleSwitchDisplay sets it when a switch event arrives.
            if (info->isSupportMultiUiSession)
                switchToNewDisplay(next, sessionId, peerId, false);
        } else if (ui) {
            ui->msgBox(sessionId, QStringLiteral("nocancel-error"), QStringLiteral("Prompt"),
                       QStringLiteral("No Displays"), QString());
        }
    }
    constexpr std::chrono::milliseconds kScrollCheckDelay{300};
    runDetached(ffi->canvasModel().tryUpdateScrollStyle(kScrollCheckDelay, std::nullopt),
                QStringLiteral("tryUpdateScrollStyle"));
    notifyObservers();
}

QCoro::Task<> FfiModel::handlePlatformAdditions(Json event)
{
    if (!event.contains("platform_additions"))
        co_return;
    Json& additions = pi->platformAdditions;
    const QString text = json_fields::text(event, "platform_additions");
    if (!text.isEmpty()) {
        try {
            const Json decoded = Json::parse(text.toStdString());
            if (!decoded.is_object())
                throw std::invalid_argument("not a JSON object");
            for (const auto& [key, value] : decoded.items())
                additions[key] = value;
            // Other keys stay when the event does not name them, but a virtual display key that is
            // missing is treated as withdrawn and removed, or its old value would linger. Empty
            // text removes both keys.
            for (const char* key : kVirtualDisplayKeys) {
                if (!decoded.contains(key))
                    additions.erase(key);
            }
        } catch (const std::exception& error) {
            qDebug().noquote() << "Failed to decode platformAdditions " + QString::fromUtf8(error.what());
        }
    } else {
        for (const char* key : kVirtualDisplayKeys)
            additions.erase(key);
    }
    // The merged object is cached and not the text received, so a replay gets everything gathered
    // so far and not just the latest change.
    cachedPeerData.peerInfo["platform_additions"] = additions.dump();
}

// Plays the cached state back in a fixed order: box, connection type, peer info, cursors and at
// last the selected cursor. data is taken by value, as handlePeerInfo rewrites
// cachedPeerData.peerInfo and the loop waits between entries.
QCoro::Task<> FfiModel::handleCachedPeerData(CachedPeerData data, QString peerId)
{
    const std::weak_ptr<FFI> weak = m_parent;
    Json box = Json::object();
    box["type"] = "success";
    box["title"] = "Successful";
    // Has to match the text tested in handleMsgBox letter for letter, or the box would go to
    // showMsgBox instead of showConnectedWaitingForImage.
    box["text"] = "Connected, waiting for image...";
    box["link"] = "";
    handleMsgBox(box, m_sessionId);
    runDetached(updatePrivacyMode(m_sessionId, peerId), QStringLiteral("updatePrivacyMode"));
    setConnectionType(peerId, data.secure, data.direct, data.streamType);
    co_await handlePeerInfo(data.peerInfo, peerId, true);
    for (const Json& entry : data.cursorDataList) {
        // Asked before each entry because the wait for handlePeerInfo or for the previous cursor
        // may have outlasted the session.
        if (weak.expired())
            co_return;
        updateLastCursorId(entry);
        co_await handleCursorData(entry);
    }
    if (weak.expired())
        co_return;
    // The loop passes each entry to updateLastCursorId in turn, so the cursor that was really in
    // use is set again once all entries are handled.
    if (!data.lastCursorId.empty()) {
        updateLastCursorId(data.lastCursorId);
        handleCursorId(data.lastCursorId);
    }
}

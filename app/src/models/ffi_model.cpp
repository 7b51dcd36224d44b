/*
 * Routes the core's JSON events to the models of one session and keeps the connection state that
 * belongs to the session itself. An event enters through the callback built by
 * `startEventListener`, `dispatchEvent` looks its name up in a fixed table, and the row's handler
 * locks the bundle and calls the model concerned. The table also says whether the dispatcher waits
 * for the handler or lets it run on alone. Handlers reach the bundle through a weak pointer, so an
 * event that arrives late cannot keep a closed session alive. The model's own part is peer info,
 * permissions, connection type, cursor caching and the pending monitor restore.
 */
#include "models/ffi_model.h"

#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ab_model.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/file_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/pending_handler_log.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/server_model.h"
#include "models/session_ui_services.h"
#include "models/shared_state.h"
#include "models/system_clipboard.h"
#include "utils/detached_task.h"

#include <QDebug>

#include <array>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace {

using Handler = QCoro::Task<> (*)(std::weak_ptr<FFI>, Json, QUuid, QString);

// One row ties an event name to its handler. Handlers are plain function pointers, so the lambdas
// in the table cannot capture; what they need comes in as by-value arguments, which live in the
// coroutine's frame and stay valid across waits.
struct EventRow {
    // Must not be null, since the lookup builds a string view from it. The array has a fixed size:
    // an added row needs the size raised with it, and a size raised without a row would leave a
    // null name here.
    const char* name;
    // True makes `dispatchEvent` wait for the handler and pass its failure to the caller. False
    // lets the caller go on while the handler still waits, and a failure is not passed on to the
    // caller.
    bool awaited;
    Handler handler;
};

QString textOf(const Json& event, const char* key)
{
    return json_fields::textOr(event, key);
}

// A handler that needs the bundle: runs `work` when it is still there, else drops the event.
template <typename Work> void withParent(const std::weak_ptr<FFI>& weak, Work work)
{
    // The lock holds the bundle for the whole of `work`, which must therefore finish without
    // waiting. That is also why the callers may capture their event by reference.
    if (auto ffi = weak.lock())
        work(*ffi);
}

// `ffi` must not be null; callers test it first. An empty list of kinds gives false.
bool isWindow(const std::shared_ptr<FFI>& ffi, std::initializer_list<DesktopType> kinds)
{
    for (DesktopType kind : kinds) {
        if (ffi->environment().desktopType == kind)
            return true;
    }
    return false;
}

// The 55 names, exact and case-sensitive; the first equal name selects the row.
const std::array<EventRow, 55>
    kEventTable{
        {
            // The session's own state.
            {"peer_info", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     // QCoro tasks start at once, so the handler runs up to its first wait inside
                     // this call, while the bundle is still locked. Only the rest runs with the
                     // lock released, and the same pattern serves the other rows that wait.
                     auto task = ffi->ffiModel().handlePeerInfo(std::move(event), peerId, false);
                     ffi.reset(); // held weakly while the handler waits
                     co_await std::move(task);
                 }
             }},
            {"sync_peer_info", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString peerId) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     auto task = ffi->ffiModel().handleSyncPeerInfo(std::move(event), sessionId, peerId);
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"sync_platform_additions", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     auto task = ffi->ffiModel().handlePlatformAdditions(std::move(event));
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"switch_display", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString peerId) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     auto task = ffi->ffiModel().handleSwitchDisplay(std::move(event), sessionId, peerId);
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"follow_current_display", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString peerId) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     auto task =
                         ffi->ffiModel().handleFollowCurrentDisplay(std::move(event), sessionId, peerId);
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"connection_ready", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) {
                     auto& model = ffi.ffiModel();
                     // Flags arrive as text and only the exact, lower-case "true" counts; "True",
                     // "1" or an empty text all read as false.
                     model.setConnectionType(peerId, textOf(event, "secure") == QLatin1String("true"),
                                             textOf(event, "direct") == QLatin1String("true"),
                                             textOf(event, "stream_type"));
                     model.cancelRestartTimer();
                 });
                 co_return;
             }},
            {"permission", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().updatePermission(event, peerId); });
                 co_return;
             }},
            {"update_block_input_state", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().updateBlockInputState(event, peerId); });
                 co_return;
             }},
            {"update_privacy_mode", false,
             [](std::weak_ptr<FFI> weak, Json, QUuid sessionId, QString peerId) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     auto task = ffi->ffiModel().updatePrivacyMode(sessionId, peerId);
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"sync_peer_option", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel()._handleSyncPeerOption(event, peerId); });
                 co_return;
             }},
            {"use_texture_render", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 auto ffi = weak.lock();
                 // A missing bundle is an error here, where most rows drop the event. The row is
                 // not awaited and the handler never suspends, so `dispatchEvent` catches the
                 // exception and logs it as a warning.
                 if (!ffi)
                     throw std::runtime_error("the session is gone");
                 ffi->ffiModel()._handleUseTextureRender(event, sessionId);
                 co_return;
             }},
            {"cursor_data", true,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     // Must come before the next call, which moves the event away; the id could
                     // not be read from it afterwards.
                     ffi->ffiModel().updateLastCursorId(event);
                     auto task = ffi->ffiModel().handleCursorData(std::move(event));
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"cursor_id", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) {
                     // Here the event is only lent to both calls, so one object serves the id and
                     // the cursor update, and no copy or wait is needed.
                     ffi.ffiModel().updateLastCursorId(event);
                     ffi.ffiModel().handleCursorId(event);
                 });
                 co_return;
             }},
            {"fingerprint", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) {
                     // The state is looked up by the peer id the listener was bound with, not by
                     // one in the event. Without a registry the fingerprint is dropped.
                     if (ObjectRegistry* registry = ffi.environment().registry)
                         FingerprintState::find(*registry, peerId).set(textOf(event, "fingerprint"));
                 });
                 co_return;
             }},
            // Other session models and dialogs.
            {"msgbox", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().handleMsgBox(event, sessionId); });
                 co_return;
             }},
            {"cancel_msgbox", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().cancelMsgBox(event, sessionId); });
                 co_return;
             }},
            {"toast", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().handleToast(event); });
                 co_return;
             }},
            {"set_multiple_windows_session", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 withParent(weak,
                            [&](FFI& ffi) { ffi.ffiModel().handleMultipleWindowsSession(event, sessionId); });
                 co_return;
             }},
            {"portable_service_running", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel()._handlePortableServiceRunning(event); });
                 co_return;
             }},
            {"on_url_scheme_received", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().onUrlSchemeReceived(event); });
                 co_return;
             }},
            {"printer_request", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel()._handlePrinterRequest(event, sessionId); });
                 co_return;
             }},
            {"screenshot", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel()._handleScreenshot(event, sessionId); });
                 co_return;
             }},
            {"cursor_position", true,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString peerId) -> QCoro::Task<> {
                 if (auto ffi = weak.lock()) {
                     auto task = ffi->cursorModel().updateCursorPosition(std::move(event), peerId);
                     ffi.reset();
                     co_await std::move(task);
                 }
             }},
            {"update_quality_status", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.qualityMonitorModel().updateQualityStatus(event); });
                 co_return;
             }},
            {"record_status", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 auto ffi = weak.lock();
                 // Only remote-desktop and camera windows follow the recording state; in windows
                 // of another kind the event has no effect.
                 if (ffi && isWindow(ffi, {DesktopType::remote, DesktopType::viewCamera}))
                     ffi->recordingModel().updateStatus(textOf(event, "start") == QLatin1String("true"),
                                                        textOf(event, "silent") == QLatin1String("true"));
                 co_return;
             }},
            {"terminal_response", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 // Goes to the bundle itself and not to a model of its own, because the bundle
                 // holds the terminal models by terminal id.
                 withParent(weak, [&](FFI& ffi) { ffi.routeTerminalResponse(event); });
                 co_return;
             }},
            {"exit_relative_mouse_mode", false,
             [](std::weak_ptr<FFI> weak, Json, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.inputModel().exitRelativeMouseModeWithKeyRelease(); });
                 co_return;
             }},
            // Other subsystems and the system.
            {"clipboard", false,
             [](std::weak_ptr<FFI>, Json event, QUuid, QString) -> QCoro::
                                                                    Task<> {
                                                                        // Needs no bundle, so the text still reaches the
                                                                        // clipboard when the session is already gone.
                                                                        putOnSystemClipboard(
                                                                            textOf(event, "content"));
                                                                        co_return;
                                                                    }},
            {"switch_back", true,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 auto ffi = weak.lock();
                 if (!ffi)
                     co_return;
                 // Everything needed after the wait is copied out first, because the bundle is
                 // released before the core call and may be destroyed during it.
                 PlatformFFI* platform = ffi->environment().platformFfi;
                 SessionUiServices* ui = ffi->environment().ui;
                 const QString peerId = textOf(event, "peer_id");
                 ffi.reset();
                 co_await platform->ffiBind().sessionSwitchSides(sessionId);
                 // `ui` is a plain pointer taken from the bundle's environment, so it is used only
                 // while the bundle still exists. If the session went away during the wait, the
                 // connection is not closed a second time from here.
                 if (ui && !weak.expired())
                     ui->closeConnection(peerId);
             }},
            {"chat_client_mode", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) {
                     ffi.chatModel().receive(ChatModel::clientModeID, textOf(event, "text"));
                 });
                 co_return;
             }},
            {"chat_server_mode", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 bool ok = false;
                 // Parsed before the bundle is looked at, so a bad id fails even for a closed
                 // session. "7" gives 7, while an empty text, "7a" or a number beyond the range of
                 // int leaves `ok` false. Without the check such an id would become 0 and the
                 // message would go to the wrong chat.
                 const int id = json_fields::text(event, "id").toInt(&ok);
                 if (!ok)
                     throw std::invalid_argument("\"id\" is not a decimal integer");
                 withParent(weak, [&](FFI& ffi) { ffi.chatModel().receive(id, textOf(event, "text")); });
                 co_return;
             }},
            {"on_voice_call_waiting", false,
             [](std::weak_ptr<FFI> weak, Json, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [](FFI& ffi) { ffi.chatModel().onVoiceCallWaiting(); });
                 co_return;
             }},
            {"on_voice_call_started", false,
             [](std::weak_ptr<FFI> weak, Json, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [](FFI& ffi) { ffi.chatModel().onVoiceCallStarted(); });
                 co_return;
             }},
            {"on_voice_call_closed", false,
             [](std::weak_ptr<FFI> weak, Json, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [](FFI& ffi) { ffi.chatModel().onVoiceCallClosed(); });
                 co_return;
             }},
            {"on_voice_call_incoming", false,
             [](std::weak_ptr<FFI> weak, Json, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [](FFI& ffi) { ffi.chatModel().onVoiceCallIncoming(); });
                 co_return;
             }},
            {"add_connection", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.serverModel().addConnection(event); });
                 co_return;
             }},
            {"on_client_remove", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.serverModel().onClientRemove(event); });
                 co_return;
             }},
            {"show_elevation", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) {
                     ffi.serverModel().setShowElevation(textOf(event, "show") == QLatin1String("true"));
                 });
                 co_return;
             }},
            {"update_voice_call_state", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.serverModel().updateVoiceCallState(event); });
                 co_return;
             }},
            {"cm_file_transfer_log", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) {
                     if (ObjectRegistry* registry = ffi.environment().registry) {
                         // The log belongs to the bundle registered as the global one, which need
                         // not be the bundle that received the event. The receiving bundle only
                         // supplies the registry, and with no global bundle registered the event
                         // is dropped.
                         if (FFI* global = registry->tryFind<FFI>())
                             global->cmFileModel().onFileTransferLog(event);
                     }
                 });
                 co_return;
             }},
            {"file_dir", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid,
                QString) -> QCoro::
                             Task<> {
                                 withParent(weak, [&](FFI& ffi) { ffi.fileModel().receiveFileDir(event); });
                                 co_return;
                             }},
            {"empty_dirs", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid,
                QString) -> QCoro::
                             Task<> {
                                 withParent(weak, [&](FFI& ffi) { ffi.fileModel().receiveEmptyDirs(event); });
                                 co_return;
                             }},
            {"job_progress", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid,
                QString) -> QCoro::
                             Task<> {
                                 withParent(weak, [&](FFI& ffi) {
                                     ffi.fileModel().jobController().tryUpdateJobProgress(event);
                                 });
                                 co_return;
                             }},
            {"job_done", true,
             [](std::weak_ptr<FFI> weak, Json event, QUuid,
                QString) -> QCoro::
                             Task<> {
                                 auto ffi = weak.lock();
                                 if (!ffi)
                                     co_return;
                                 // The event is moved into the task and the bundle released, so a
                                 // long wait does not keep a closed page's session alive.
                                 auto task = ffi->fileModel().jobController().jobDone(std::move(event));
                                 ffi.reset();
                                 const std::optional<bool> refresh = co_await std::move(task);
                                 // An empty answer counts as false, so the file lists are
                                 // refreshed only on an explicit true.
                                 if (refresh.value_or(false)) {
                                     // Locked afresh because the session may have been closed
                                     // while the job was being finished; then there is nothing to
                                     // refresh.
                                     if (auto again = weak.lock())
                                         again->fileModel().refreshAll();
                                 }
                             }},
            {"job_error", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid,
                QString) -> QCoro::
                             Task<> {
                                 withParent(weak, [&](FFI& ffi) { ffi.fileModel().handleJobError(event); });
                                 co_return;
                             }},
            {"override_file_confirm", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.fileModel().postOverrideFileConfirm(event); });
                 co_return;
             }},
            {"load_last_job", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.fileModel().jobController().loadLastJob(event); });
                 co_return;
             }},
            {"update_folder_files", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak,
                            [&](FFI& ffi) { ffi.fileModel().jobController().updateFolderFiles(event); });
                 co_return;
             }},
            {"plugin_manager", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().handlePluginManager(event); });
                 co_return;
             }},
            {"plugin_event", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid sessionId, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().handlePluginEvent(event, sessionId); });
                 co_return;
             }},
            {"plugin_reload", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().handlePluginReload(event); });
                 co_return;
             }},
            {"plugin_option", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 withParent(weak, [&](FFI& ffi) { ffi.ffiModel().handlePluginOption(event); });
                 co_return;
             }},
            {"sync_peer_hash_password_to_personal_ab", false,
             [](std::weak_ptr<FFI> weak, Json event, QUuid, QString) -> QCoro::Task<> {
                 auto ffi = weak.lock();
                 // Acts only in the main window and only when both keys are present, so an
                 // incomplete event leaves the address book untouched.
                 if (!ffi || !isWindow(ffi, {DesktopType::main}) || !event.contains("id") ||
                     !event.contains("hash"))
                     co_return;
                 if (ObjectRegistry* registry = ffi->environment().registry) {
                     // The change is made in the address book of the registered global bundle, not
                     // in that of the bundle the event came through.
                     if (FFI* global = registry->tryFind<FFI>())
                         global->abModel().changePersonalHashPassword(json_fields::text(event, "id"),
                                                                      json_fields::text(event, "hash"));
                 }
             }},
            {"selected_files", false,
             [](std::weak_ptr<FFI>, Json, QUuid, QString) -> QCoro::Task<> { co_return; }},
            {"send_emptry_dirs", false,
             [](std::weak_ptr<FFI>, Json, QUuid, QString) -> QCoro::Task<> { co_return; }},
        }};

const EventRow* findRow(std::string_view name)
{
    // Built on the first lookup and kept for the life of the process. The keys view the names in
    // the table and the values point at its rows; both stay valid because the table is constant
    // and static.
    static const std::unordered_map<std::string_view, const EventRow*> byName = [] {
        std::unordered_map<std::string_view, const EventRow*> rows;
        for (const EventRow& row : kEventTable)
            rows.emplace(row.name, &row);
        return rows;
    }();
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

} // namespace

// Takes its arguments by value because it is a coroutine: references to the caller's event or ids
// could dangle once a handler waits. It uses no model instance, only the weak bundle, so it may
// run after the model is gone.
QCoro::Task<void> FfiModel::dispatchEvent(std::weak_ptr<FFI> weak, QUuid sessionId, QString peerId,
                                          Json event)
{
    // An own copy, since the event is moved into the handler before the name is used in the
    // failure messages. An event without a name leaves it empty, matches no row and ends in the
    // debug log below.
    std::string name;
    if (event.contains("name")) {
        const Json& value = event.at("name");
        // A name of another type, such as a number, is an error that reaches whoever awaits the
        // dispatch, unlike an unknown name, which is only logged.
        if (!value.is_string())
            throw std::invalid_argument("\"name\" is not a text");
        name = value.get<std::string>();
    }
    const EventRow* row = findRow(name);
    if (!row) {
        qDebug().noquote() << "Event is not handled in the fixed branch: " + QString::fromStdString(name);
        co_return;
    }
    // The handler already starts here and runs to its first wait or its end; the branches below
    // only decide what becomes of the rest. The event and peer id are moved and must not be used
    // after this line.
    auto task = row->handler(std::move(weak), std::move(event), sessionId, std::move(peerId));
    if (row->awaited) {
        // The caller's own wait lasts until the handler is done, so a caller that awaits each
        // dispatch keeps such events in order: one cursor image is finished before the next event
        // is taken. An exception passes through to the caller.
        co_await std::move(task);
    } else if (task.isReady()) {
        // Finished at once: no task of its own is needed, and its failure is only logged, as a
        // started handler's is.
        try {
            // Does not suspend, as the task is done; it is awaited to bring out an exception the
            // task has stored. Only exceptions derived from `std::exception` are logged here,
            // others go on to the caller.
            co_await std::move(task);
        } catch (const std::exception& error) {
            qWarning().noquote() << "session event " + QString::fromStdString(name) +
                                        " failed: " + error.what();
        }
    } else {
        // The dispatch ends while the handler still waits, so later events can overtake it. If
        // "peer_info" is waiting and "switch_display" arrives, the second handler starts before
        // the first has finished; handlers of such rows must not count on earlier ones being
        // complete.
        runDetached(std::move(task), QStringLiteral("session event ") + QString::fromStdString(name));
    }
}

int FfiModel::knownEventCount()
{
    // Counts the rows, including those whose handler does nothing.
    return int(kEventTable.size());
}

bool FfiModel::isKnownEvent(const QString& name)
{
    // Exact and case-sensitive, and true even for a name whose handler ignores the event. The
    // temporary UTF-8 string lives until the end of the expression, long enough for the view taken
    // of it.
    return findRow(name.toStdString()) != nullptr;
}

// The bundle must already be owned by a shared pointer when this runs, because the weak parent is
// locked here. Building the model inside the bundle's own constructor would therefore throw.
FfiModel::FfiModel(std::weak_ptr<FFI> parent) : m_parent(std::move(parent))
{
    clear();
    const auto ffi = m_parent.lock();
    if (!ffi)
        throw std::logic_error("FfiModel needs its bundle while it is built");
    // Copied once and not updated later; the waiting-for-image message relies on it.
    m_sessionId = ffi->sessionId();
    // Set after `clear()`, which tests `permissions` first and so can run before they exist. From
    // here on the other methods may use them without a check.
    permissions = cachedPeerData.permissions;
}

FfiModel::~FfiModel() = default;

// Returns the connection state to that of a model with no peer, and also runs from the
// constructor. The cached peer data is not reset directly here. Timers are cancelled along with
// the state so that none started for the former connection fires into the new one.
void FfiModel::clear()
{
    // A new object and not an emptied one: whoever still holds the former peer info keeps it
    // unchanged.
    pi = std::make_shared<PeerInfo>();
    lastSelectedDisplay.reset();
    cancelPendingMonitorRestore();
    // Unset means not known yet, which is different from false, a connection reported as not
    // secure. The same holds for `direct`.
    secure.reset();
    direct.reset();
    cancelReconnectTimer();
    cancelRestartTimer();
    if (permissions)
        clearPermissions();
    cancelWaitForImageTimers();
    cancelScreenshotTimer();
}

SessionEventDispatcher FfiModel::startEventListener(const QUuid& sessionId, const QString& peerId)
{
    // The callback captures the weak parent and not the model, so it may outlive both without
    // keeping the session alive. It is no coroutine itself: it passes copies to `dispatchEvent`,
    // so neither its captures nor the event must outlast the call.
    return [weak = m_parent, sessionId, peerId](const Json& event) -> QCoro::Task<void> {
        return dispatchEvent(weak, sessionId, peerId, event);
    };
}

// The ids are fixed in the listener at this call, so a change of session or peer takes effect only
// when this is called again. Without a bundle or platform bindings nothing is set.
void FfiModel::updateEventListener(const QUuid& sessionId, const QString& peerId)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().platformFfi)
        return;
    ffi->environment().platformFfi->setEventCallback(startEventListener(sessionId, peerId));
}

// Only notes which cursor is current; the cursor itself is changed by `handleCursorId` or
// `handleCursorData`, which the dispatch table calls right after it.
void FfiModel::updateLastCursorId(const Json& event)
{
    if (auto ffi = m_parent.lock())
        ffi->cursorModel().setCurrentCursorId(json_fields::text(event, "id"));
}

void FfiModel::handleCursorId(const Json& event)
{
    // Cached even when the bundle is gone. Each event replaces the last one, since only the
    // current cursor matters, while the images in `cursorDataList` are collected.
    cachedPeerData.lastCursorId = event;
    if (auto ffi = m_parent.lock())
        ffi->cursorModel().updateCursorId(event);
}

QCoro::Task<> FfiModel::handleCursorData(Json event)
{
    // Stores a copy, because the event itself is moved to the cursor model below. Images are kept
    // in order of arrival, and a repeated id is added again.
    cachedPeerData.cursorDataList.push_back(event);
    if (auto ffi = m_parent.lock()) {
        auto task = ffi->cursorModel().updateCursorData(std::move(event));
        ffi.reset();
        // Nothing after this wait touches a member, and nothing may be added that does without a
        // new check: the bundle is released, so this model can be destroyed meanwhile.
        co_await std::move(task);
    }
}

void FfiModel::_handleUseTextureRender(const Json& event, const QUuid& /*sessionId*/)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        throw std::runtime_error("the session is gone");
    // Only an exact "Y" turns texture rendering on; "y", "N" or "true" turn it off.
    ffi->imageModel().setUseTextureRender(textOf(event, "v") == QLatin1String("Y"));
    // After the switch the session counts as waiting for its first image again, and the message
    // below says so until a frame arrives by the chosen path.
    waitForFirstImage.set(true);
    textureRenderSwitched = true;
    showConnectedWaitingForImage(m_sessionId, QStringLiteral("success"), QStringLiteral("Successful"),
                                 QStringLiteral("Connected, waiting for image..."));
}

// Writes the result to the cached peer data, to the model's own fields and to the shared state
// found by peer id. The first two come first, so they are right even when there is no registry or
// no shared state for this peer.
void FfiModel::setConnectionType(const QString& peerId, bool isSecure, bool isDirect,
                                 const QString& streamType)
{
    cachedPeerData.secure = isSecure;
    cachedPeerData.direct = isDirect;
    cachedPeerData.streamType = streamType;
    secure = isSecure;
    direct = isDirect;
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().registry)
        return;
    try {
        ConnectionType& type = ConnectionTypeState::find(*ffi->environment().registry, peerId);
        type.setSecure(isSecure);
        type.setDirect(isDirect);
        type.setStreamType(streamType);
    } catch (const ObjectNotFound&) {
        // The tab page registers it; a session without one has nobody to show it to.
    }
}

// Replaces the whole set and does not merge: with {keyboard: true, audio: false} held and {audio:
// true} given, only {audio: true} remains. The map is refilled in place, so `permissions` goes on
// referring to the same object.
void FfiModel::setPermissions(const PermissionMap& map)
{
    const PermissionMap copy = map; // `map` may be this very map
    permissions->clear();
    for (const auto& [name, granted] : copy)
        permissions->insert_or_assign(name, granted);
}

// Drops both the timer and the display it was meant for. Use `cancelPendingMonitorRestoreTimer` to
// stop the timer alone and keep the display for a later take.
void FfiModel::cancelPendingMonitorRestore()
{
    cancelPendingMonitorRestoreTimer();
    pendingMonitorRestoreDisplay.reset();
}

void FfiModel::cancelPendingMonitorRestoreTimer()
{
    if (!pendingMonitorRestoreTimer)
        return;
    // Without a bundle or its clock there is nothing to cancel with; the stored timer is forgotten
    // all the same, so a second call returns at once.
    if (const auto ffi = m_parent.lock(); ffi && ffi->environment().clock)
        ffi->environment().clock->cancel(*pendingMonitorRestoreTimer);
    pendingMonitorRestoreTimer.reset();
}

std::optional<int> FfiModel::takePendingMonitorRestore()
{
    // Read before the cancel, which clears it. With display 2 pending the first call returns 2 and
    // a second returns nothing, so one request is restored at most once.
    const std::optional<int> display = pendingMonitorRestoreDisplay;
    cancelPendingMonitorRestore();
    return display;
}

void FfiModel::handlePluginManager(const Json&)
{
    logPendingHandler("FfiModel", "handlePluginManager");
}

void FfiModel::handlePluginEvent(const Json&, const QUuid&)
{
    logPendingHandler("FfiModel", "handlePluginEvent");
}

void FfiModel::handlePluginReload(const Json&)
{
    logPendingHandler("FfiModel", "handlePluginReload");
}

void FfiModel::handlePluginOption(const Json&)
{
    logPendingHandler("FfiModel", "handlePluginOption");
}

// The session's message boxes, withdrawals, toasts and Windows-session choice, and its automatic
// reconnection: the doubling schedule, the silent restart, the offline retry and the relay hints.
#include "models/audit_note.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/session_ui_services.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/option_helpers.h"

#include <QDebug>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Turns message box events into dialogs and drives the session's automatic reconnection.
// handleMsgBox picks a dialog by type, then by text or title; what is left goes to showMsgBox,
// which shows the box and, when a retry is allowed, arms reconnectTimer and doubles
// reconnectTimeout. restartReconnect reconnects quietly and follows with reconnect after
// kRestartWait, and reconnect is where buttons and timers meet. Timer callbacks hold the session
// weakly and look it up again, because it may be gone when they run.
constexpr auto kRestartWait = 5s;
constexpr auto kPrivacyModeDelay = 3s;
constexpr auto kWaitForImageDelay = 1500ms;
constexpr int kOfflineRetrySeconds = 30;

// A key that is absent reads as the empty text; any other non-text value ends the handler.
QString msgField(const Json& event, const char* key)
{
    const auto it = event.find(key);
    if (it == event.end())
        return {};
    if (!it->is_string())
        throw std::invalid_argument(std::string("msgbox \"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

QString tagOf(const QUuid& sessionId, const QString& suffix)
{
    return sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + suffix;
}

QString translated(const FFI& ffi, const QString& key)
{
    if (!ffi.environment().platformFfi)
        return key;
    return OptionHelpers(*ffi.environment().platformFfi).translate(key);
}

} // namespace

std::chrono::steady_clock::time_point FfiModel::steadyNow() const
{
    if (const auto ffi = m_parent.lock(); ffi && ffi->environment().steadyNow)
        return ffi->environment().steadyNow();
    // The fallback clock is monotonic, so a change of the system time does not shift the offline
    // window.
    return std::chrono::steady_clock::now();
}

void FfiModel::cancelOnClock(std::optional<DeferredRunner::Handle>& handle)
{
    if (!handle)
        return;
    if (const auto ffi = m_parent.lock(); ffi && ffi->environment().clock)
        ffi->environment().clock->cancel(*handle);
    // Emptied even when the session or its clock is gone: a filled handle means an armed timer,
    // and restartReconnect refuses to start while restartTimer is filled.
    handle.reset();
}

void FfiModel::cancelReconnectTimer()
{
    cancelOnClock(reconnectTimer);
}

void FfiModel::cancelRestartTimer()
{
    cancelOnClock(restartTimer);
}

void FfiModel::cancelScreenshotTimer()
{
    cancelOnClock(screenshotTimer);
}

void FfiModel::cancelWaitForImageTimers()
{
    const auto ffi = m_parent.lock();
    for (const DeferredRunner::Handle handle : waitForImageTimer) {
        if (ffi && ffi->environment().clock)
            ffi->environment().clock->cancel(handle);
    }
    waitForImageTimer.clear();
}

void FfiModel::handleMsgBox(const Json& event, const QUuid& sessionId)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    // All fields are read before anything happens, so a value of the wrong kind throws with no box
    // opened and no timer touched.
    const QString type = msgField(event, "type");
    const QString title = msgField(event, "title");
    const QString text = msgField(event, "text");
    const QString link = msgField(event, "link");
    const bool eventRetry = msgField(event, "hasRetry") == QLatin1String("true");
    SessionUiServices* ui = ffi->environment().ui;
    ffi->dialogManager(); // made now, so that the window's services show this session's boxes in it

    // Relative mouse mode ends before such a box opens. The last test also catches types like
    // "elevation-error"; the type "restarting-show" matches none of them, but reconnect ends the
    // mode itself.
    if (title == QLatin1String("Connection Error") || type == QLatin1String("restarting") ||
        type.contains(QLatin1String("error")))
        ffi->inputModel().setRelativeMouseMode(false);

    // Captures by reference because it is called within this method alone. Without a ui the
    // request is dropped; remember is false just for the terminal admin logins.
    const auto open = [&](SessionDialogKind kind, QString tip = {}, bool remember = true) {
        if (!ui)
            return;
        SessionDialogRequest request;
        request.kind = kind;
        request.type = type;
        request.title = title;
        request.text = text;
        request.tip = std::move(tip);
        request.canRememberAccount = remember;
        ui->openDialog(m_parent, std::move(request));
    };
    const QString linuxTip = QStringLiteral("login_linux_tip");
    const QString adminTip = QStringLiteral("terminal-admin-login-tip");

    // The order of the tests matters: types are compared first, so a typed request keeps its own
    // dialog whatever its text or title, and the text about waiting for the image goes ahead of
    // the privacy title.
    if (type == QLatin1String("re-input-password"))
        open(SessionDialogKind::wrongPassword);
    else if (type == QLatin1String("input-2fa"))
        open(SessionDialogKind::twoFactor);
    else if (type == QLatin1String("input-password"))
        open(SessionDialogKind::password);
    else if (type == QLatin1String("session-login") || type == QLatin1String("session-re-login"))
        open(SessionDialogKind::userLogin, linuxTip, true);
    else if (type == QLatin1String("session-login-password"))
        open(SessionDialogKind::userLoginAndPassword, linuxTip, true);
    else if (type == QLatin1String("terminal-admin-login"))
        open(SessionDialogKind::userLogin, adminTip, false);
    else if (type == QLatin1String("terminal-admin-login-password"))
        open(SessionDialogKind::userLoginAndPassword, adminTip, false);
    else if (type == QLatin1String("restarting"))
        restartReconnect(sessionId);
    else if (type == QLatin1String("restarting-show")) {
        // reconnect drops reconnectTimer but not restartTimer, which would otherwise reconnect a
        // second time when its 5 seconds are over.
        cancelRestartTimer();
        reconnect(sessionId, false);
    } else if (type == QLatin1String("wait-remote-accept-nook"))
        open(SessionDialogKind::waitAccept);
    else if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
        open(SessionDialogKind::onBlock);
    else if (type == QLatin1String("wait-uac"))
        open(SessionDialogKind::waitUac);
    else if (type == QLatin1String("elevation-error"))
        open(SessionDialogKind::elevationError);
    else if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2"))
        runDetached(showRelayHintDialog(sessionId, type, title, text), QStringLiteral("showRelayHintDialog"));
    else if (text == QLatin1String("Connected, waiting for image..."))
        showConnectedWaitingForImage(sessionId, type, title, text);
    else if (title == QLatin1String("Privacy mode"))
        showPrivacyFailedDialog(sessionId, type, title, text, link, eventRetry);
    else
        runDetached(showMsgBox(sessionId, type, title, text, link,
                               eventRetry || shouldAutoRetryOnOffline(type, title, text)),
                    QStringLiteral("showMsgBox"));
}

// Shows one box and decides what follows it. With a note to ask for and no retry, the note dialog
// replaces the box and the session closes afterwards; otherwise the box opens and the retry timer
// is set or the schedule reset. The arguments are taken by value because the coroutine may wait.
QCoro::Task<> FfiModel::showMsgBox(QUuid sessionId, QString type, QString title, QString text, QString link,
                                   bool hasRetry)
{
    auto ffi = m_parent.lock();
    SessionUiServices* ui = ffi ? ffi->environment().ui : nullptr;
    const bool note = ffi && allowAskForNoteAtEndOfConnection(ffi, false) &&
                      (title == QLatin1String("Connection Error") || type == QLatin1String("restarting"));
    const std::weak_ptr<FFI> weak = m_parent;

    if (note && !hasRetry) {
        // The box's own reset runs first: the note may wait long, and this model may be gone by then.
        cancelReconnectTimer();
        reconnectTimeout = 1;
        offlineSince.reset();
        ffi.reset();
        if (ui) {
            auto asked = ui->showConnEndAuditDialogCloseCanceled(weak, type, title, text);
            co_await std::move(asked);
            // The answer is ignored here, unlike in showRelayHintDialog: the connection closes
            // even if the note was cancelled, provided the session still exists.
            if (!weak.expired())
                ui->closeConnection(std::nullopt);
        }
        co_return;
    }

    if (ui) {
        SessionMsgBoxOptions options;
        if (hasRetry) {
            options.reconnect = [weak, sessionId] {
                if (const auto alive = weak.lock())
                    alive->ffiModel().reconnect(sessionId, false);
            };
            // Read before the doubling below, so the box is given the same number of seconds as
            // the timer.
            options.reconnectTimeout = reconnectTimeout;
        }
        if (note && hasRetry) {
            options.onSubmit = [weak, ui, type, title, text] {
                const auto alive = weak.lock();
                if (!alive)
                    return;
                // Stopped first, or the session could reconnect while the user is still writing
                // the note.
                alive->ffiModel().cancelReconnectTimer();
                // Captures nothing and takes all it needs as parameters: those are copied into the
                // coroutine's frame, while captures would die with this local lambda during the
                // wait.
                auto closeAfterNote = [](std::weak_ptr<FFI> session, SessionUiServices* services, QString t,
                                         QString ti, QString te) -> QCoro::Task<> {
                    auto asked = services->showConnEndAuditDialogCloseCanceled(session, t, ti, te);
                    co_await std::move(asked);
                    if (!session.expired())
                        services->closeConnection(std::nullopt);
                };
                runDetached(closeAfterNote(weak, ui, type, title, text), QStringLiteral("audit note"));
            };
        }
        ui->msgBox(sessionId, type, title, text, link, std::move(options));
    }

    // A former timer is dropped in both cases, so at most one automatic reconnection is pending.
    cancelReconnectTimer();
    if (hasRetry) {
        if (ffi && ffi->environment().clock) {
            reconnectTimer =
                ffi->environment().clock->schedule(std::chrono::seconds(reconnectTimeout), [weak, sessionId] {
                    // A session whose tab is closing is not reconnected.
                    if (const auto alive = weak.lock(); alive && !alive->closed()) {
                        alive->ffiModel().reconnectTimer.reset();
                        alive->ffiModel().reconnect(sessionId, false);
                    }
                });
        }
        // Successive retries wait 1, 2, 4 and 8 seconds and so on, until a box without retry or a
        // peer info with displays sets the wait back to 1.
        reconnectTimeout *= 2;
    } else {
        reconnectTimeout = 1;
        offlineSince.reset();
    }
    co_return;
}

// Allows retries for the offline error of a session that has had its peer info. The first such box
// starts offlineSince as a side effect; handleMsgBox does not call this when the event itself asks
// for a retry, so the window does not start then.
bool FfiModel::shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text)
{
    if (type != QLatin1String("error") || title != QLatin1String("Connection Error") ||
        text != QLatin1String("Remote desktop is offline") || !pi->isSet.value())
        return false;
    const auto now = steadyNow();
    if (!offlineSince) {
        offlineSince = now;
        return true;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *offlineSince);
    // Whole seconds are compared: 29.9 counts as 29 and retries, 30 does not. The refusal makes
    // showMsgBox clear offlineSince, so a later offline box opens a new window.
    return elapsed.count() < kOfflineRetrySeconds;
}

void FfiModel::showPrivacyFailedDialog(const QUuid& sessionId, const QString& type, const QString& title,
                                       const QString& text, const QString& link, bool hasRetry)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().clock)
        return;
    const std::weak_ptr<FFI> weak = m_parent;
    // [=] copies the strings behind the reference parameters, which may be gone when the callback
    // runs 3 seconds later. The handle is not kept, so the check for a closed session takes the
    // place of a cancel.
    ffi->environment().clock->schedule(kPrivacyModeDelay, [=] {
        if (const auto alive = weak.lock(); alive && !alive->closed())
            runDetached(alive->ffiModel().showMsgBox(sessionId, type, title, text, link, hasRetry),
                        QStringLiteral("showMsgBox"));
    });
}

QCoro::Task<> FfiModel::showRelayHintDialog(QUuid sessionId, QString type, QString title, QString text)
{
    auto ffi = m_parent.lock();
    if (!ffi)
        co_return;
    QString hint = QStringLiteral("\n\n") + translated(*ffi, QStringLiteral("relay_hint_tip"));
    // Texts with either number get no hint. Both tests are needed, as 10054 does not contain 104,
    // and they read the text before translation.
    if (text.contains(QLatin1String("10054")) || text.contains(QLatin1String("104")))
        hint.clear();
    const QString shown = translated(*ffi, text) + hint;
    SessionUiServices* ui = ffi->environment().ui;
    if (!ui)
        co_return;
    // A session that has had its peer info asks for the note instead of showing the relay dialog;
    // a cancelled note leaves the connection open.
    if (allowAskForNoteAtEndOfConnection(ffi, false) && pi->isSet.value()) {
        const std::weak_ptr<FFI> weak = m_parent;
        ffi.reset();
        auto asked = ui->showConnEndAuditDialogCloseCanceled(weak, type, title, shown);
        const bool cancelled = co_await std::move(asked);
        if (!cancelled && !weak.expired())
            ui->closeConnection(std::nullopt);
        co_return;
    }
    SessionDialogRequest request;
    request.kind = SessionDialogKind::relayHint;
    request.type = type;
    request.title = title;
    request.text = shown;
    ui->openDialog(m_parent, std::move(request));
    Q_UNUSED(sessionId);
}

void FfiModel::showConnectedWaitingForImage(const QUuid& sessionId, const QString& type, const QString& title,
                                            const QString& text)
{
    const auto ffi = m_parent.lock();
    // When no first image is awaited the box would be out of place, so nothing is shown or
    // scheduled.
    if (!ffi || !waitForFirstImage.value())
        return;
    if (SessionUiServices* ui = ffi->environment().ui) {
        SessionDialogRequest request;
        request.kind = SessionDialogKind::waitingForImage;
        request.type = type;
        request.title = title;
        request.text = text;
        ui->openDialog(m_parent, std::move(request));
    }
    waitForImageDialogShow.set(true);
    TavrixImpl& core = ffi->environment().platformFfi->ffiBind();
    if (DeferredRunner* clock = ffi->environment().clock) {
        const std::weak_ptr<FFI> weak = m_parent;
        // The handle is not removed when it fires: cancelling a handle that already ran changes nothing.
        waitForImageTimer.push_back(clock->schedule(kWaitForImageDelay, [weak, &core, sessionId] {
            const auto alive = weak.lock();
            if (!alive || alive->closed())
                return;
            FfiModel& model = alive->ffiModel();
            // Looked at again after 1.5 seconds: if the first image has come or
            // textureRenderSwitched was set in the meantime, the call is left out.
            if (model.waitForFirstImage.value() && !model.textureRenderSwitched)
                runDetached(core.sessionInputOsPassword(sessionId, QString()),
                            QStringLiteral("sessionInputOsPassword"));
        }));
    }
    runDetached(core.sessionOnWaitingForImageDialogShow(sessionId),
                QStringLiteral("sessionOnWaitingForImageDialogShow"));
}

// Reconnects through the core at once without a dialog, then runs the full reconnect after 5
// seconds unless handlePeerInfo has cancelled it on receiving displays. Repeated "restarting"
// events within that time return at the first test, so they neither reconnect again nor push the
// timer back.
void FfiModel::restartReconnect(const QUuid& sessionId)
{
    if (restartTimer)
        return;
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    ffi->inputModel().setRelativeMouseMode(false);
    // A monitor restore planned for the former connection must not act on the new one.
    cancelPendingMonitorRestore();
    runDetached(ffi->environment().platformFfi->ffiBind().sessionReconnect(sessionId, false),
                QStringLiteral("sessionReconnect"));
    clearPermissions();
    if (DeferredRunner* clock = ffi->environment().clock) {
        const std::weak_ptr<FFI> weak = m_parent;
        restartTimer = clock->schedule(kRestartWait, [weak, sessionId] {
            const auto alive = weak.lock();
            if (!alive)
                return;
            // Emptied ahead of the closed check, so that the timer does not look armed after it
            // has fired.
            alive->ffiModel().restartTimer.reset();
            if (!alive->closed())
                alive->ffiModel().reconnect(sessionId, false);
        });
    }
}

void FfiModel::reconnect(const QUuid& sessionId, bool forceRelay)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    ffi->dialogManager();
    ffi->inputModel().setRelativeMouseMode(false);
    cancelPendingMonitorRestore();
    // A pressed Reconnect, Retry or relay button reconnects once: the automatic one is dropped.
    cancelReconnectTimer();
    runDetached(ffi->environment().platformFfi->ffiBind().sessionReconnect(sessionId, forceRelay),
                QStringLiteral("sessionReconnect"));
    clearPermissions();
    // Comes before showLoading, so that it clears the boxes of the former connection and not the
    // new loading box.
    ffi->dialogManager().dismissAll();
    if (SessionUiServices* ui = ffi->environment().ui)
        ui->showLoading(sessionId, translated(*ffi, QStringLiteral("Connecting...")),
                        [ui] { ui->closeConnection(std::nullopt); });
}

void FfiModel::cancelMsgBox(const Json& event, const QUuid& sessionId)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    ffi->dialogManager().dismissByTag(tagOf(sessionId, msgField(event, "tag")));
}

void FfiModel::handleToast(const Json& event)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().ui)
        return;
    QString type = QStringLiteral("info");
    if (const auto it = event.find("type"); it != event.end() && it->is_string())
        type = QString::fromStdString(it->get<std::string>());
    const QString text = json_fields::textOr(event, "text");
    int duration = 2000;
    if (const auto it = event.find("dur_msec"); it != event.end() && it->is_number_integer()) {
        // Read as 64 bits and range checked before narrowing: 3000000000 would not fit an int and
        // leaves the default of 2000, as do 0 and negative values.
        const auto value = it->get<int64_t>();
        if (value > 0 && value <= INT32_MAX)
            duration = int(value);
    }
    const QString shown = text.isEmpty() ? text : translated(*ffi, text);
    ffi->environment().ui->showSessionToast(type, shown, std::chrono::milliseconds(duration));
}

void FfiModel::handleMultipleWindowsSession(const Json& event, const QUuid& /*sessionId*/)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().ui)
        return;
    SessionDialogRequest request;
    request.kind = SessionDialogKind::windowsSessions;
    request.title = translated(*ffi, QStringLiteral("Multiple Windows sessions found"));
    request.text = translated(*ffi, QStringLiteral("Please select the session you want to connect to"));
    // The list is handed on as text and is not parsed or checked here.
    request.sessions = json_fields::textOr(event, "windows_sessions");
    ffi->environment().ui->openDialog(m_parent, std::move(request));
}

// The session's small duties: the audit GUID query, the screenshot and print-job dialogs, links from
// the core and the peer's portable service.
#include "models/audit_note.h"
#include "models/elevation_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_ui_services.h"

#include "common/completer.h"
#include "common/lifetime_guard.h"
#include "common/secret_masking.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/connection_requests.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"
#include "utils/tavrix_multi_window_manager.h"

#include <QDebug>
#include <QTimer>
#include <QUrl>

#include <array>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

constexpr int kAuditAttempts = 6;
// One wait lies between two attempts, hence one entry fewer than attempts. The pauses add up to
// 1+1+2+2+3 = 9 seconds, on top of the time the requests take.
constexpr std::array<std::chrono::seconds, kAuditAttempts - 1> kAuditWaits{1s, 1s, 2s, 2s, 3s};

// Gives the number sent as conn_type in the audit query. Port forwarding and RDP share 2. There is
// no default case, so a compiler's switch warning can point to a new enumerator; the return after
// the switch covers values outside the enum.
int connTypeCode(ConnType type)
{
    switch (type) {
    case ConnType::defaultConn:
        return 0;
    case ConnType::fileTransfer:
        return 1;
    case ConnType::portForward:
    case ConnType::rdp:
        return 2;
    case ConnType::viewCamera:
        return 3;
    case ConnType::terminal:
        return 4;
    }
    return 0;
}

// Keeps a value from breaking the query string: "a b&c" becomes "a%20b%26c". The encoded bytes are
// plain ASCII, so reading them as Latin-1 loses nothing.
QString percent(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// Tells whether to ask the user for a note. The local option must be on, and the session needs an
// audit server, a GUID from _queryAuditGuid and no note so far. When closing, the core must also
// confirm that this close really ends the session.
bool allowAskForNoteAtEndOfConnection(const std::shared_ptr<FFI>& ffi, bool closing)
{
    if (!ffi || !ffi->environment().platformFfi)
        return false;
    PlatformFFI& platform = *ffi->environment().platformFfi;
    if (!OptionHelpers(platform).mainGetLocalBoolOptionSync(QStringLiteral("allow-ask-for-note")))
        return false;
    TavrixImpl& core = platform.ffiBind();
    const QUuid sessionId = ffi->sessionId();
    if (core.sessionGetAuditServerSync(sessionId, QStringLiteral("conn")).isEmpty() ||
        core.sessionGetAuditGuid(sessionId).isEmpty() || !core.sessionGetLastAuditNote(sessionId).isEmpty())
        return false;
    return closing ? core.willSessionCloseCloseSession(sessionId) : true;
}

// Fetches the GUID the end-of-connection note depends on and stores it in the core. It polls,
// because the server may answer with null or an empty text at first, and ends early once the
// session is gone or its connection id changes.
QCoro::Task<> FfiModel::_queryAuditGuid(QString peerId)
{
    try {
        auto ffi = m_parent.lock();
        if (!ffi || !ffi->environment().platformFfi || !ffi->environment().http)
            co_return;
        // Copied, like the id and the type code, so that the strong reference can be released
        // before the long polling; the loop then only watches a weak one.
        const SessionEnvironment environment = ffi->environment();
        const QUuid sessionId = m_sessionId;
        const int code = connTypeCode(ffi->connType());
        ffi.reset();
        TavrixImpl& core = environment.platformFfi->ffiBind();
        const QString kind = QStringLiteral("conn/active");
        if (core.isDisableAccount() || core.sessionGetAuditServerSync(sessionId, kind).isEmpty() ||
            !OptionHelpers(*environment.platformFfi)
                 .mainGetLocalBoolOptionSync(QStringLiteral("allow-ask-for-note")))
            co_return;
        // A GUID stored by an earlier run is enough, so no request is made.
        if (!core.sessionGetAuditGuid(sessionId).isEmpty()) {
            qDebug().noquote() << "Get cached audit GUID";
            co_return;
        }
        const QString server = core.sessionGetAuditServerSync(sessionId, kind);
        if (server.isEmpty())
            co_return;
        // Remembers the connection this query belongs to. If the id differs in a later round, the
        // query stops and no GUID is stored on behalf of the earlier connection.
        const QString first = core.sessionGetConnSessionId(sessionId);
        HttpHeaders headers = environment.http->getHttpHeaders();
        headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const std::weak_ptr<FFI> weak = m_parent;
        for (int attempt = 1; attempt <= kAuditAttempts; ++attempt) {
            // Checked in every round, because the session can end during a request or a wait.
            if (weak.expired())
                co_return;
            const QString current = core.sessionGetConnSessionId(sessionId);
            if (current != first) {
                qDebug().noquote() << "connSessionId changed, stopping audit GUID query";
                co_return;
            }
            const QString url = server + QStringLiteral("?id=") + percent(peerId) +
                                QStringLiteral("&session_id=") + percent(current) +
                                QStringLiteral("&conn_type=") + percent(QString::number(code));
            qDebug().noquote()
                << QStringLiteral("Querying audit GUID, attempt %1/%2").arg(attempt).arg(kAuditAttempts);
            // Failures inside this block cost one attempt, while a status other than 200 ends the
            // whole query. A network error or unreadable JSON is logged and followed by the next
            // wait.
            try {
                auto request = environment.http->get(url, headers);
                const HttpResponse response = co_await std::move(request);
                if (response.statusCode != 200) {
                    qDebug().noquote() << QStringLiteral("Failed to query audit GUID. Status: %1, Body: %2")
                                              .arg(response.statusCode)
                                              .arg(maskSecrets(response.body));
                    co_return;
                }
                const Json body = Json::parse(response.body.toStdString());
                // Null and the empty text mean "not yet" and lead to another attempt without an
                // error line; a number or an object is logged as an error first.
                if (!body.is_string() && !body.is_null())
                    throw std::invalid_argument("the answer is neither a text nor null");
                if (body.is_string() && !body.get<std::string>().empty()) {
                    auto store =
                        core.sessionSetAuditGuid(sessionId, QString::fromStdString(body.get<std::string>()));
                    co_await std::move(store);
                    qDebug().noquote() << "Successfully retrieved audit GUID";
                    co_return;
                }
            } catch (const TaskCancelled&) {
                // Passed on ahead of the general handler, so that a cancelled task is not taken
                // for a failed attempt and polled again.
                throw;
            } catch (const std::exception& error) {
                qDebug().noquote() << QStringLiteral("Error querying audit GUID (attempt %1): %2")
                                          .arg(attempt)
                                          .arg(maskSecrets(QString::fromUtf8(error.what())));
            }
            // The last attempt has no wait after it. Attempt 5 uses index 4, the 3 seconds;
            // attempt 6 would read index 5, past the end of kAuditWaits.
            if (attempt < kAuditAttempts) {
                auto wait = waitOnClock(environment.clock, environment.lifetimeOwner,
                                        kAuditWaits[size_t(attempt - 1)]);
                co_await std::move(wait);
            }
        }
        qDebug().noquote() << "Failed to retrieve audit GUID after 6 attempts";
    } catch (const TaskCancelled&) {
        throw;
    } catch (const std::exception& error) {
        qDebug().noquote() << "Error in _queryAuditGuid: " + maskSecrets(QString::fromUtf8(error.what()));
    }
}

// Handles the answer to a screenshot request: a non-empty "msg" is shown as a message box,
// otherwise the screenshot dialog opens.
void FfiModel::_handleScreenshot(const Json& event, const QUuid& sessionId)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    // Comes before the checks on the UI and the message, so an error answer stops the timer as
    // well.
    cancelScreenshotTimer();
    ffi->dialogManager();
    SessionUiServices* ui = ffi->environment().ui;
    if (!ui)
        return;
    const QString msg = json_fields::textOr(event, "msg");
    if (!msg.isEmpty()) {
        ui->msgBox(sessionId, QStringLiteral("custom-nook-nocancel-hasclose"),
                   QStringLiteral("Take screenshot"), msg, QString());
        return;
    }
    // Dialogs that are still open are closed first, so the screenshot dialog does not stack on top
    // of them.
    ffi->dialogManager().dismissAll();
    SessionDialogRequest request;
    request.kind = SessionDialogKind::screenshot;
    ui->openDialog(m_parent, std::move(request));
}

void FfiModel::_handlePrinterRequest(const Json& event, const QUuid& /*sessionId*/)
{
    const auto ffi = m_parent.lock();
    if (!ffi || !ffi->environment().ui)
        return;
    const auto id = event.find("id");
    const auto path = event.find("path");
    // The types are checked up front because get<>() throws on a mismatch; a malformed event ends
    // in a log line.
    if (id == event.end() || !id->is_number_integer() || path == event.end() || !path->is_string()) {
        qWarning().noquote() << "printer_request without an integer \"id\" and a text \"path\"";
        return;
    }
    const auto number = id->get<int64_t>();
    // The id is read as 64 bits so that the range can be tested before narrowing: 2147483648 is
    // refused instead of turning into a negative job id.
    if (number < INT32_MIN || number > INT32_MAX) {
        qWarning().noquote() << "printer_request \"id\" out of range";
        return;
    }
    SessionDialogRequest request;
    request.kind = SessionDialogKind::printerRequest;
    request.printerJobId = int(number);
    request.printerJobPath = QString::fromStdString(path->get<std::string>());
    ffi->environment().ui->openDialog(m_parent, std::move(request));
}

// Tries three readings in order: a link that connectionRequests accepts, the word "close", and
// otherwise a call to bring the window to the front.
void FfiModel::onUrlSchemeReceived(const Json& event)
{
    const auto ffi = m_parent.lock();
    if (!ffi)
        return;
    const auto it = event.find("url");
    if (it == event.end() || !it->is_string()) {
        qWarning().noquote() << "on_url_scheme_received without a text \"url\"";
        return;
    }
    const QString url = QString::fromStdString(it->get<std::string>()).trimmed();
    const SessionEnvironment& environment = ffi->environment();
    if (environment.platformFfi && environment.connectionRequests) {
        const QString prefix = environment.platformFfi->ffiBind().mainUriPrefixSync();
        // The test for an empty prefix matters, since every text starts with an empty one. A link
        // the handler declines falls through to the cases below.
        if (!prefix.isEmpty() && url.startsWith(prefix) &&
            environment.connectionRequests->handleUriLink({}, std::nullopt, url))
            return;
    }
    if (url == QLatin1String("close")) {
        qDebug().noquote() << "closing all instances";
        TavrixMultiWindowManager* manager = environment.windowManager;
        SessionUiServices* ui = environment.ui;
        // Captures nothing and takes its pointers as parameters: those are copied into the
        // coroutine's frame, while captures would die with the lambda object once the coroutine
        // suspends.
        const auto closeAll = [](TavrixMultiWindowManager* windows, SessionUiServices* services,
                                 QObject* owner) -> QCoro::Task<> {
            LifetimeGuard guard(owner);
            if (windows) {
                auto closing = windows->closeAllSubWindows();
                co_await std::move(closing);
                // The owner may have gone while the sub-windows closed, so this comes before
                // services is used.
                guard.check();
            }
            if (services)
                services->closeWindow();
        };
        QObject* owner = environment.lifetimeOwner;
        // Closing starts from the event loop, after this handler has returned and released its
        // session reference. With the owner as context, Qt drops the call if the owner is
        // destroyed first.
        if (owner)
            QTimer::singleShot(0, owner, [closeAll, manager, ui, owner] {
                runDetached(closeAll(manager, ui, owner), QStringLiteral("closing all instances"));
            });
        return;
    }
    // Any other text ends here too, including a link that was not handled.
    if (environment.windowManager)
        runDetached(environment.windowManager->windowOnTop(std::nullopt), QStringLiteral("windowOnTop"));
}

void FfiModel::_handlePortableServiceRunning(const Json& event)
{
    if (const auto ffi = m_parent.lock())
        ffi->elevationModel().running = json_fields::textOr(event, "running") == QLatin1String("true");
}

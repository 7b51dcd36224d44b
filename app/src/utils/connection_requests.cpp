/*
 * Turns requests for a session into calls on the window manager. connect() takes a request from a
 * page: the main window opens the session itself, another window sends it to the main one as a
 * map. Links and command-line arguments take a second path: handleUriLink brings them to one
 * argument list, parses that into switches and leaves the opening to request(). Links delivered
 * while running are either handled that way or passed to the core.
 */
#include "utils/connection_requests.h"

#include "common/frame_core_calls.h"
#include "common/secret_masking.h"
#include "platform/link_channel.h"
#include "platform/window_call_value.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"

#include <QDebug>
#include <QTimer>

ConnectionRequests::ConnectionRequests(Collaborators collaborators) : m_(std::move(collaborators)) {}

QCoro::Task<> ConnectionRequests::connect(QString id, ConnectRequest request)
{
    if (id.isEmpty())
        co_return;
    if (m_.isMainWindow && m_.showIdInConnectionPage) {
        try {
            m_.showIdInConnectionPage(id);
        } catch (...) {
            // Filling the id fields is cosmetic.
        }
    }
    // "123 456 789" becomes "123456789". This comes before the core call so that the comparison
    // below sees just what the core changed.
    id.remove(QLatin1Char(' '));
    const QString result = co_await m_.core.handleRelayId(id);
    // The core hands back a different id when the connection has to go through a relay; an
    // unchanged id leaves this false.
    const bool forceRelay = result != id;
    if (m_.isMainWindow) {
        // A session opened straight from the main window carries no token; the map below does pass
        // one on.
        request.connToken.reset();
        co_await connectMainDesktop(result, forceRelay, request);
        co_return;
    }
    // Unset optionals travel as invalid variants, which isPlainWindowData accepts as null, so the
    // receiver can tell an unset password from an empty one.
    QVariantMap map{
        {"id", result},
        {"isFileTransfer", request.isFileTransfer},
        {"isViewCamera", request.isViewCamera},
        {"isTerminal", request.isTerminal},
        {"isTcpTunneling", request.isTcpTunneling},
        {"isRDP", request.isRDP},
        {"password", request.password ? QVariant(*request.password) : QVariant()},
        {"isSharedPassword", request.isSharedPassword ? QVariant(*request.isSharedPassword) : QVariant()},
        {"forceRelay", forceRelay},
        {"connToken", request.connToken ? QVariant(*request.connToken) : QVariant()},
    };
    co_await m_.manager.call(WindowType::Main, QStringLiteral("connect"), map);
}

QCoro::Task<> ConnectionRequests::connectMainDesktop(QString id, bool forceRelay, ConnectRequest request)
{
    NewSessionOptions options;
    options.password = request.password;
    options.forceRelay = forceRelay;
    options.isSharedPassword = request.isSharedPassword;
    options.connToken = request.connToken;
    // The order settles requests with several flags: isTcpTunneling together with isTerminal opens
    // a port forward. With no flag set, it is a remote desktop.
    if (request.isFileTransfer) {
        co_await m_.manager.newFileTransfer(id, options);
    } else if (request.isViewCamera) {
        co_await m_.manager.newViewCamera(id, options);
    } else if (request.isTcpTunneling || request.isRDP) {
        co_await m_.manager.newPortForward(id, request.isRDP, options);
    } else if (request.isTerminal) {
        co_await m_.manager.newTerminal(id, options);
    } else {
        // The other kinds keep the token; a remote desktop is opened without it.
        options.connToken.reset();
        co_await m_.manager.newRemoteDesktop(id, options);
    }
}

// Takes the first source present: cmdArgs, then uri, then uriString. True means the input was
// accepted, not that a session opened, since the opening runs later and its failures are just
// logged.
bool ConnectionRequests::handleUriLink(const QStringList& cmdArgs, const std::optional<ParsedLink>& uri,
                                       const std::optional<QString>& uriString)
{
    std::optional<QStringList> args;
    if (cmdArgs.isEmpty()) {
        if (uri) {
            args = urlLinkToCmdArgs(*uri);
        } else if (uriString) {
            if (const auto parsed = parseLink(*uriString))
                args = urlLinkToCmdArgs(*parsed);
        }
    } else {
        // The first argument may itself be a link. An empty prefix would match any text, so it is
        // ruled out first; arguments that do not parse as a link are used as they are.
        const QString prefix = m_.core.uriPrefix();
        const auto parsed = (!prefix.isEmpty() && cmdArgs.first().startsWith(prefix))
                                ? parseLink(cmdArgs.first())
                                : std::nullopt;
        args = parsed ? urlLinkToCmdArgs(*parsed) : cmdArgs;
    }
    // No list means there was nothing usable. An empty list is different: a link that names no
    // session, which just raises the window.
    if (!args)
        return false;
    if (args->isEmpty()) {
        runDetached(m_.manager.windowOnTop(std::nullopt),
                    QStringLiteral("Failed to bring the window on top:"));
        return true;
    }
    const auto switches = parseConnectionSwitches(*args);
    if (!switches)
        return false;
    // Runs on a later turn of the event loop, after the caller has its answer. The switches are
    // copied because the local ends here, and the call is dropped if the context object is
    // destroyed first; this object must live as long as that one.
    QTimer::singleShot(0, m_.context, [this, switches = *switches] {
        runDetached(request(switches), QStringLiteral("Failed to handle link request:"));
    });
    return true;
}

QCoro::Task<> ConnectionRequests::request(ConnectionSwitches switches)
{
    // Done before the manager is asked to open anything, whatever the kind of session.
    if (switches.terminalAdmin)
        m_.core.setTerminalAdminEnv();
    NewSessionOptions options;
    options.password = switches.password;
    options.forceRelay = switches.forceRelay;
    // Refers to the coroutine's own parameter, which lives in its frame and so stays valid across
    // the waits.
    const QString& id = switches.id;
    switch (switches.kind) {
    case UriLinkType::remoteDesktop:
        // Set for a remote desktop alone; the other kinds ignore a switchUuid that was given.
        options.switchUuid = switches.switchUuid;
        co_await m_.manager.newRemoteDesktop(id, options);
        break;
    case UriLinkType::fileTransfer:
        co_await m_.manager.newFileTransfer(id, options);
        break;
    case UriLinkType::viewCamera:
        co_await m_.manager.newViewCamera(id, options);
        break;
    case UriLinkType::portForward:
        co_await m_.manager.newPortForward(id, false, options);
        break;
    case UriLinkType::rdp:
        co_await m_.manager.newPortForward(id, true, options);
        break;
    case UriLinkType::terminal:
        co_await m_.manager.newTerminal(id, options);
        break;
    }
}

QCoro::Task<bool> ConnectionRequests::initUniLinks(std::optional<QString> initialLink)
{
    try {
        // A link can carry a password, so it is masked before logging.
        qInfo().noquote() << "initialLink:" << maskSecrets(initialLink.value_or(QStringLiteral("null")));
        if (!initialLink || initialLink->isEmpty())
            co_return false;
        co_return handleUriLink({}, std::nullopt, *initialLink);
    } catch (const std::exception& e) {
        // Catches what fails while the link is parsed; errors from the deferred opening are logged
        // by runDetached instead.
        qWarning().noquote() << "Failed to handle initial link:" << e.what();
        co_return false;
    }
}

QMetaObject::Connection ConnectionRequests::listenUniLinks(LinkChannel& channel, QObject* owner,
                                                           bool handleByApp)
{
    // The owner is the connection's context, so the connection ends with it; this object has to
    // outlive the owner or be disconnected first.
    return QObject::connect(&channel, &LinkChannel::linkReceived, owner,
                            [this, handleByApp](const QString& link) { onDeliveredLink(link, handleByApp); });
}

void ConnectionRequests::onDeliveredLink(const QString& link, bool handleByApp)
{
    qInfo().noquote() << "uni links:" << maskSecrets(link) << "handleByApp:" << handleByApp;
    if (link.isEmpty()) {
        qInfo().noquote() << "uni listen error: uri is empty.";
        return;
    }
    if (handleByApp) {
        // Parsed here so that a text that is no link gets its own log line; handleUriLink would
        // just return false.
        const auto parsed = parseLink(link);
        if (!parsed) {
            qInfo().noquote() << "uni links error: not a link";
            return;
        }
        handleUriLink({}, parsed);
        return;
    }
    // The core gets the raw link, without a check here that it parses.
    runDetached(m_.core.sendUrlScheme(link), QStringLiteral("Failed to pass the link to the core:"));
}

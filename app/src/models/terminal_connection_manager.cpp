/*
 * Shares one terminal session per peer among the tabs of a window by counting references.
 * getConnection starts a session or adds a reference, and releaseConnection takes one away and
 * closes the session at the last. _connections and _connectionRefCount are keyed by peer and
 * change together; a session being closed moves to m_closing, keyed by session id, until its close
 * has ended. The registry also holds each open session under a tag made from the peer id.
 */
#include "models/terminal_connection_manager.h"

#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/session_environment.h"
#include "utils/detached_task.h"

#include <QDebug>

#include <set>

namespace {

void log(const QString& text)
{
    qDebug().noquote() << QStringLiteral("[TerminalConnectionManager] ") + text;
}

} // namespace

// Copies the environment, so later changes to the caller's object don't reach new sessions.
TerminalConnectionManager::TerminalConnectionManager(const SessionEnvironment& environment,
                                                     ObjectRegistry& registry)
    : m_environment(std::make_unique<SessionEnvironment>(environment)), m_registry(registry)
{
}

TerminalConnectionManager::~TerminalConnectionManager()
{
    // Without a platform there are no bindings through which to close anything.
    if (!m_environment->platformFfi)
        return;
    // Ids are gathered from both maps first; the set lets each session be closed once here.
    std::set<QUuid> open;
    for (const auto& [sessionId, session] : *m_closing)
        open.insert(sessionId);
    for (const auto& [peerId, session] : _connections)
        open.insert(session->sessionId());
    // Issued now; their replies may never be read once the window has gone. A session closed
    // already is unknown to the core by then, which ignores its second close.
    for (const QUuid& sessionId : open)
        runDetached(m_environment->platformFfi->ffiBind().sessionClose(sessionId),
                    QStringLiteral("[TerminalConnectionManager] sessionClose failed:"));
}

TerminalConnectionManager& TerminalConnectionManager::of(ObjectRegistry& registry,
                                                         const SessionEnvironment& environment)
{
    // Once a manager exists, the environment argument is ignored and the first one stays in use.
    if (auto* manager = registry.tryFind<TerminalConnectionManager>())
        return *manager;
    return registry.put(std::make_shared<TerminalConnectionManager>(environment, registry), {}, true);
}

std::shared_ptr<FFI> TerminalConnectionManager::getConnection(const ConnectionArgs& args)
{
    const QString& peerId = args.peerId;
    // A closed session isn't reused: control falls through and the new session takes its place in
    // the map.
    if (const auto it = _connections.find(peerId); it != _connections.end() && !it->second->closed()) {
        const int count = ++_connectionRefCount[peerId];
        log(QStringLiteral("Reusing existing connection for peer %1. Reference count: %2")
                .arg(peerId)
                .arg(count));
        return it->second;
    }
    log(QStringLiteral("Creating new terminal connection for peer ") + peerId);
    // Both maps and the registry are filled after start has succeeded, so a refused start leaves
    // them as they were.
    std::shared_ptr<FFI> session = FFI::create(*m_environment);
    SessionStartOptions options;
    options.password = args.password;
    options.isSharedPassword = args.isSharedPassword;
    options.forceRelay = args.forceRelay;
    options.connToken = args.connToken;
    options.isTerminal = true;
    options.terminalShell = args.terminalShell;
    options.terminalAdmin = args.terminalAdmin;
    session->start(peerId, options); // throws before anything is stored
    _connections[peerId] = session;
    _connectionRefCount[peerId] = 1;
    m_registry.put(session, registryTag(peerId));
    log(QStringLiteral("New connection created. Total connections: %1").arg(_connections.size()));
    return session;
}

void TerminalConnectionManager::releaseConnection(const QString& peerId)
{
    const auto count = _connectionRefCount.find(peerId);
    const int current = count == _connectionRefCount.end() ? 0 : count->second;
    log(QStringLiteral("Releasing connection for peer %1. Current ref count: %2").arg(peerId).arg(current));
    // With a count of 3 this leaves 2 and the session stays open. A count of 1, or none, goes on
    // to the closing below.
    if (current > 1) {
        --count->second;
        log(QStringLiteral("Connection still in use. New ref count: %1").arg(count->second));
        return;
    }
    const auto it = _connections.find(peerId);
    if (it == _connections.end())
        return;
    log(QStringLiteral("Closing connection for peer %1 (last reference)").arg(peerId));
    // Keeps the session alive while its map entry is erased. It moves under its own id, so a new
    // session for the same peer can start while this one closes.
    const std::shared_ptr<FFI> session = it->second;
    (*m_closing)[session->sessionId()] = session;
    _connections.erase(it);
    _connectionRefCount.erase(peerId);
    // The pointers are compared so that just this session's registry entry is removed.
    if (m_registry.tryFind<FFI>(registryTag(peerId)) == session.get())
        m_registry.remove<FFI>(registryTag(peerId));
    // The manager keeps the session while it closes; a closing cut short by the window's end finds it
    // gone (FFI::close checks after every wait).
    const auto close = [](std::weak_ptr<FFI> weak,
                          std::weak_ptr<std::map<QUuid, std::shared_ptr<FFI>>> closing,
                          QUuid sessionId) -> QCoro::Task<> {
        // The lambda captures nothing, because its closure ends with releaseConnection while the
        // coroutine may run on. The locked pointer lasts just long enough to start close(), so the
        // wait itself doesn't keep the session alive.
        std::optional<QCoro::Task<>> task;
        if (const auto ffi = weak.lock())
            task.emplace(ffi->close());
        if (task)
            co_await std::move(*task);
        // The lock fails when the manager has gone, and its map with it.
        if (const auto sessions = closing.lock())
            sessions->erase(sessionId);
    };
    runDetached(close(session, m_closing, session->sessionId()),
                QStringLiteral("[TerminalConnectionManager] closing the session failed:"));
}

bool TerminalConnectionManager::hasConnection(const QString& peerId) const
{
    const auto it = _connections.find(peerId);
    return it != _connections.end() && !it->second->closed();
}

// Counts the references not yet released, or 0 for an unknown peer.
int TerminalConnectionManager::getTerminalCount(const QString& peerId) const
{
    const auto it = _connectionRefCount.find(peerId);
    return it == _connectionRefCount.end() ? 0 : it->second;
}

// Adds no reference, and unlike hasConnection it doesn't test for a closed session. Null when the
// peer has no entry.
std::shared_ptr<FFI> TerminalConnectionManager::getExistingConnection(const QString& peerId) const
{
    const auto it = _connections.find(peerId);
    return it == _connections.end() ? nullptr : it->second;
}

// The shared terminal sessions of a terminal window: one session per peer for all its tabs.
#pragma once

#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

class FFI;
class ObjectRegistry;
struct SessionEnvironment;

// One per terminal window, kept in its object registry. Owns the sessions: pages borrow them with
// getConnection and give them back with releaseConnection, exactly once each. UI thread only.
class TerminalConnectionManager {
public:
    struct ConnectionArgs {
        QString peerId;
        QString password;
        bool isSharedPassword = false;
        bool forceRelay = false;
        std::optional<QString> connToken;
        QString terminalShell;
        bool terminalAdmin = false;
    };

    // `environment` is what every new session gets; `registry` is the window's (not owned).
    TerminalConnectionManager(const SessionEnvironment& environment, ObjectRegistry& registry);
    // Ends with the window's registry, while its core is still there: open sessions are closed.
    ~TerminalConnectionManager();

    static QString registryTag(const QString& peerId) { return QStringLiteral("terminal_") + peerId; }
    // The window's manager, made on first use.
    static TerminalConnectionManager& of(ObjectRegistry& registry, const SessionEnvironment& environment);

    // The peer's open session with one more reference, or a new one. Throws SessionStartError when the
    // core refuses it; then nothing is stored.
    std::shared_ptr<FFI> getConnection(const ConnectionArgs& args);
    void releaseConnection(const QString& peerId);
    bool hasConnection(const QString& peerId) const;
    int getTerminalCount(const QString& peerId) const;
    std::shared_ptr<FFI> getExistingConnection(const QString& peerId) const;

private:
    std::unique_ptr<SessionEnvironment> m_environment;
    ObjectRegistry& m_registry; // not owned; the window's
    std::map<QString, std::shared_ptr<FFI>> _connections;
    std::map<QString, int> _connectionRefCount;
    // Sessions while their closing runs; owned here so that none outlives the window (and its core).
    // A window ending first may not have let a closing reach the core.
    std::shared_ptr<std::map<QUuid, std::shared_ptr<FFI>>> m_closing =
        std::make_shared<std::map<QUuid, std::shared_ptr<FFI>>>();
};

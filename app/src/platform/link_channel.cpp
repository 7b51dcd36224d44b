/*
 * Passes links between instances of one user over a local socket. The receiving side claims the
 * name in listen(), and acceptConnections() emits linkReceived() for the lines it reads; the
 * sending side connects in handOver() and writes the link as one UTF-8 line. Both sides compare
 * the peer's uid with their own before any link is sent or read. An empty server name turns both
 * off.
 */
#include "platform/link_channel.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSocketName[] = "veskara-links";

// The uid of the process at the other end of a connected local socket, if the system tells it.
std::optional<uid_t> peerUid(qintptr descriptor)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool peerIsThisUser(const QLocalSocket& socket)
{
    const std::optional<uid_t> uid = peerUid(socket.socketDescriptor());
    // A uid the system does not tell counts as another user's.
    return uid && *uid == ::getuid();
}

} // namespace

LinkChannel::LinkChannel(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

LinkChannel::~LinkChannel() = default;

bool LinkChannel::isPrivateFolder(const QString& path)
{
    struct stat info {};
    // lstat() examines a symbolic link itself, so a link fails the directory test below even when
    // it points to a private folder.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // The mask covers the permission bits of group and others: 0700 passes, while 0750 leaves 050
    // and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString LinkChannel::defaultServerName()
{
    if (const QString chosen = qEnvironmentVariable("VESKARA_LINK_CHANNEL"); !chosen.isEmpty())
        return chosen;
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isPrivateFolder(folder)) {
        // The uid in the name keeps the users of a shared temporary folder apart: uid 1000 gets
        // veskara-1000.
        folder = QDir::tempPath() + QStringLiteral("/veskara-") + QString::number(::getuid());
        // Made private; an existing one must already be ours and private (never loosened here).
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        // The result of mkdir() is not needed: it fails when the folder already exists, and this
        // check judges a new and an existing folder alike.
        if (!isPrivateFolder(folder)) {
            qWarning().noquote() << "Links are not handed over: no private runtime folder at" << folder;
            return QString();
        }
    }
    return folder + QLatin1Char('/') + QLatin1String(kSocketName);
}

bool LinkChannel::listen()
{
    if (m_serverName.isEmpty())
        return false;
    {
        // The probe must come before removeServer() below, which would also delete the socket file
        // of a running instance and cut it off from new links.
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(kHandOverTimeoutMs)) {
            // Read while still connected, because the check needs the socket's descriptor.
            const bool ours = peerIsThisUser(probe);
            probe.disconnectFromServer();
            if (ours)
                return false;
            // Another user's listener is no running instance of ours: take the name back below.
            qWarning().noquote() << "Links: the channel is served by another user; replacing it";
        }
    }
    m_server = new QLocalServer(this);
    // Must be set before listen(), which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would block the name.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qWarning().noquote() << "Failed to listen for links:" << m_server->errorString();
        delete m_server;
        // Null again, so isListening() and fullServerName() report no server and listen() can be
        // called anew.
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LinkChannel::acceptConnections);
    return true;
}

bool LinkChannel::isListening() const
{
    return m_server && m_server->isListening();
}

QString LinkChannel::fullServerName() const
{
    return m_server ? m_server->fullServerName() : QString();
}

bool LinkChannel::handOver(const QString& link) const
{
    const QByteArray bytes = link.toUtf8();
    // Counted in UTF-8 bytes, as the receiver does, and refused before any connection is made.
    if (bytes.size() > kMaxLinkBytes)
        return false;
    if (m_serverName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    // Checked before the write, so the link's text does not reach another user's process.
    if (!peerIsThisUser(socket)) {
        qWarning().noquote() << "Links: the channel is served by another user; the link is not handed over";
        socket.abort();
        return false;
    }
    // The newline completes the link: the receiver waits for a whole line before it reads.
    socket.write(bytes + '\n');
    const bool written = socket.waitForBytesWritten(kHandOverTimeoutMs);
    socket.disconnectFromServer();
    // The socket may already be unconnected here, and then there is nothing to wait for.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kHandOverTimeoutMs);
    // True means the bytes were written to the socket, not that the receiver has acted on the
    // link.
    return written;
}

void LinkChannel::acceptConnections()
{
    // Several connections may be waiting by the time this runs, so the queue is drained.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Connected before the uid check, so that a refused socket is also deleted once abort()
        // disconnects it.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            qWarning().noquote() << "Links: a connection of another user is refused";
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // An incomplete line stays in the socket's buffer until more data arrives.
            while (socket->canReadLine()) {
                // The limit leaves room for a link of the full kMaxLinkBytes and its newline,
                // which trimmed() takes off.
                const QByteArray line = socket->readLine(kMaxLinkBytes + 2).trimmed();
                emit linkReceived(QString::fromUtf8(line));
            }
            // One link per connection, bounded: anything longer is dropped with the connection.
            if (socket->bytesAvailable() > kMaxLinkBytes)
                socket->abort();
        });
    }
}

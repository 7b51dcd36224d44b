#include "platform/link_channel.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

LinkChannel::LinkChannel(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

LinkChannel::~LinkChannel() = default;

QString LinkChannel::defaultServerName()
{
    if (const QString chosen = qEnvironmentVariable("VESKARA_LINK_CHANNEL"); !chosen.isEmpty())
        return chosen;
    const QByteArray user = QString::number(::getuid()).toUtf8() + qgetenv("USER");
    return QStringLiteral("veskara-links-") +
           QString::fromLatin1(QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex().left(16));
}

bool LinkChannel::listen()
{
    {
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(kHandOverTimeoutMs)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed instance would block the name.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qWarning().noquote() << "Failed to listen for links:" << m_server->errorString();
        delete m_server;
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
    if (bytes.size() > kMaxLinkBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    socket.write(bytes + '\n');
    const bool written = socket.waitForBytesWritten(kHandOverTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kHandOverTimeoutMs);
    return written;
}

void LinkChannel::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxLinkBytes + 2).trimmed();
                emit linkReceived(QString::fromUtf8(line));
            }
            // One link per connection, bounded: anything longer is dropped with the connection.
            if (socket->bytesAvailable() > kMaxLinkBytes)
                socket->abort();
        });
    }
}

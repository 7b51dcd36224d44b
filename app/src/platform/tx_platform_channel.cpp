/*
 * Runs each call as one exchange on a fresh local socket: the request goes out as a JSON line, one
 * line is read back and reduced to a bool. bumpMouse packs the arguments, and invokeBool does the
 * connecting, the waiting and the parsing. The server name is the one thing kept between calls, so
 * calls that overlap do not share a connection.
 */
#include "platform/tx_platform_channel.h"

#include "common/lifetime_guard.h"

#include <QDebug>
#include <QLocalSocket>

#include <qcoro/qcorolocalsocket.h>

#include <memory>

QString TxPlatformChannel::defaultServerName()
{
    const QString configured = qEnvironmentVariable("VESKARA_HOST_CHANNEL");
    if (!configured.isEmpty())
        return configured;
    // A socket name holds no slash; the channel's own name is kept otherwise.
    return QString::fromLatin1(kChannelName).replace(QLatin1Char('/'), QLatin1Char('.'));
}

TxPlatformChannel::TxPlatformChannel(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

QCoro::Task<bool> TxPlatformChannel::bumpMouse(int dx, int dy)
{
    nlohmann::ordered_json arguments = {{"dx", dx}, {"dy", dy}};
    co_return co_await invokeBool(QStringLiteral("bumpMouse"), std::move(arguments));
}

QCoro::Task<bool> TxPlatformChannel::invokeBool(QString method, nlohmann::ordered_json arguments)
{
    // The channel may be destroyed while a wait is pending, so the guard is checked after each
    // co_await before the work goes on.
    LifetimeGuard guard(this);
    auto socket = std::make_unique<QLocalSocket>();
    const QString name = m_serverName;
    const bool connected =
        co_await qCoro(socket.get()).connectToServer(name, QIODevice::ReadWrite, kAnswerTimeout);
    guard.check();
    if (!connected)
        co_return false;
    nlohmann::ordered_json request = {{"method", method.toStdString()}, {"arguments", std::move(arguments)}};
    // dump() writes no line breaks and escapes those inside strings, so the added '\n' is the sole
    // one and marks the end of the request.
    const QByteArray line = QByteArray::fromStdString(request.dump()) + '\n';
    socket->write(line);
    const QByteArray answer = co_await qCoro(socket.get()).readLine(kMaxAnswerBytes, kAnswerTimeout);
    guard.check();
    socket->disconnectFromServer();
    try {
        // An empty answer makes parse throw too; it ends in false without the warning, which is
        // kept for a host that did answer.
        const auto value = nlohmann::ordered_json::parse(answer.trimmed().toStdString());
        if (value.is_boolean())
            co_return value.get<bool>();
    } catch (const nlohmann::json::exception&) {
    }
    if (!answer.isEmpty())
        qWarning().noquote() << "host channel:" << method << "answered no boolean";
    co_return false;
}

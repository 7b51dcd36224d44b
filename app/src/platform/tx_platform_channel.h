// The method channel "org.tavrix.tavrix/host" to the host executable, which answers on its side.
#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>

// One per window instance; UI thread only. Each call opens the host's local socket, sends one JSON
// line {"method": ..., "arguments": ...} and reads one JSON line back. No host, no answer in time or
// an answer that is not a boolean all count as "nothing answered".
class TxPlatformChannel : public QObject {
    Q_OBJECT
public:
    static constexpr char kChannelName[] = "org.tavrix.tavrix/host";
    static constexpr std::chrono::milliseconds kAnswerTimeout{1000};
    static constexpr qint64 kMaxAnswerBytes = 4096;

    // The local socket the host listens on for this channel; VESKARA_HOST_CHANNEL overrides it.
    static QString defaultServerName();

    explicit TxPlatformChannel(QString serverName = defaultServerName(), QObject* parent = nullptr);

    // Asks the host to move the pointer by (dx, dy); the host's boolean answer, false without one.
    QCoro::Task<bool> bumpMouse(int dx, int dy);

private:
    QCoro::Task<bool> invokeBool(QString method, nlohmann::ordered_json arguments);

    QString m_serverName;
};

// Links delivered to the running program: the one it was started with, and those a second start hands over
// through a local socket that only the same user can open.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

// One per process, owned by the process object; UI thread only.
class LinkChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLinkBytes = 8 * 1024;
    static constexpr int kHandOverTimeoutMs = 2000;

    explicit LinkChannel(QString serverName, QObject* parent = nullptr);
    ~LinkChannel() override;

    // The per-user name of the channel; VESKARA_LINK_CHANNEL names another (tests).
    static QString defaultServerName();

    // Starts listening; false when another instance already listens (then hand the link over).
    bool listen();
    bool isListening() const;
    // The socket's path while listening.
    QString fullServerName() const;
    // Hands a link to the instance that listens; false when none answered.
    bool handOver(const QString& link) const;

    void setInitialLink(std::optional<QString> link) { m_initialLink = std::move(link); }
    std::optional<QString> initialLink() const { return m_initialLink; }

signals:
    void linkReceived(const QString& link);

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer* m_server = nullptr; // owned (child)
    std::optional<QString> m_initialLink;
};

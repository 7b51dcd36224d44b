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

    // The channel's socket path in the user's runtime folder: XDG_RUNTIME_DIR when it is a folder of
    // this user that nobody else may enter, else a private 0700 folder under the temporary folder,
    // made and checked here. VESKARA_LINK_CHANNEL names another path (tests). Empty when no safe
    // folder exists: links are then not handed over.
    static QString defaultServerName();
    // Whether `path` is a real folder (not a link) owned by this user with no rights for others.
    static bool isPrivateFolder(const QString& path);

    // Starts listening; false when another instance already listens (then hand the link over).
    bool listen();
    bool isListening() const;
    // The socket's path while listening.
    QString fullServerName() const;
    // Hands a link to the instance that listens; false when none answered or the one that listens
    // runs as another user (its link may carry a password).
    bool handOver(const QString& link) const;

    void setInitialLink(std::optional<QString> link) { m_initialLink = std::move(link); }
    std::optional<QString> initialLink() const { return m_initialLink; }

signals:
    // Only from connections of this user's processes; others are dropped unread.
    void linkReceived(const QString& link);

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer* m_server = nullptr; // owned (child)
    std::optional<QString> m_initialLink;
};

// Turns connect requests, command lines and links into session requests of the sub-window manager.
#pragma once

#include "common/links.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FrameCoreCalls;
class LinkChannel;
class TavrixMultiWindowManager;

struct ConnectRequest {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    std::optional<QString> password;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
};

// One per window instance, owned by it; UI thread only. Only the main window opens sessions:
// elsewhere `connect` forwards to the main window, and the connection manager passes links to the core.
class ConnectionRequests {
public:
    struct Collaborators {
        TavrixMultiWindowManager& manager;
        FrameCoreCalls& core;
        bool isMainWindow = false;
        QObject* context = nullptr; // not owned; scheduled requests die with it
        // Shows the requested id in the connection page's id fields; none until that page exists.
        std::function<void(const QString& id)> showIdInConnectionPage;
    };

    explicit ConnectionRequests(Collaborators collaborators);

    // Throws what the relay handling or the window request throws.
    QCoro::Task<> connect(QString id, ConnectRequest request = {});
    QCoro::Task<> connectMainDesktop(QString id, bool forceRelay, ConnectRequest request);

    // True when a request was made (or the program brought to the front). The request itself runs
    // on the next turn of the event loop.
    bool handleUriLink(const QStringList& cmdArgs, const std::optional<ParsedLink>& uri = std::nullopt,
                       const std::optional<QString>& uriString = std::nullopt);
    // Handles the link the program was started with; never throws.
    QCoro::Task<bool> initUniLinks(std::optional<QString> initialLink);
    // Subscribes to links delivered while the program runs; the connection lives as long as `owner`.
    QMetaObject::Connection listenUniLinks(LinkChannel& channel, QObject* owner, bool handleByApp = true);
    void onDeliveredLink(const QString& link, bool handleByApp);

private:
    QCoro::Task<> request(ConnectionSwitches switches);

    Collaborators m_;
};

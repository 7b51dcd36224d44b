// What the peer tabs, views, cards and the connection page use of their window and its models.
#pragma once

#include "core/global_event_router.h"
#include "models/peer.h"
#include "utils/connection_requests.h"

#include <QPoint>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <vector>

class AbModel;
class DeferredRunner;
class GroupModel;
class ObjectRegistry;
class OverlayDialogManager;
class PeerCoreCalls;
class PeerTabModel;
class PeerViewSettings;
class Peers;
class QObject;
class QWidget;

// Everything is not owned and outlives the pages. Empty functions do nothing.
struct PeerPageServices {
    PeerCoreCalls& core;
    PeerTabModel& tabModel;
    PeerViewSettings& settings;
    Peers& recentPeers;
    Peers& favoritePeers;
    Peers& lanPeers;
    AbModel& abModel;
    GroupModel& groupModel;
    DeferredRunner& clock;
    std::function<std::chrono::milliseconds()> now;
    QObject* lifetimeOwner = nullptr; // the window's: guards waits on anything but the core
    ObjectRegistry* registry = nullptr;
    OverlayDialogManager* dialogs = nullptr;

    // The window's global-event handlers by name and tag (PlatformFFI's registry). The owner's
    // registration replaces what the tag held; its removal removes only its own.
    std::function<bool(const QString& name, const QString& tag, GlobalEventHandler handler,
                       const void* owner)>
        registerEventHandler;
    std::function<void(const QString& name, const QString& tag, const void* owner)> unregisterEventHandler;
    // The app frame's connect; throws what it throws.
    std::function<QCoro::Task<>(QString id, ConnectRequest request)> connect;
    // A terminal session with a shell: id, password, shared password, shell, administrator.
    std::function<void(QString id, QString password, bool isShared, QString shell, bool admin)> newTerminal;
    // The toast "text"; `error` draws it red.
    std::function<void(const QString& text, bool error)> toast;
    std::function<void(const QString& text)> setClipboard;
    // The user name of the window's UserModel is not empty.
    std::function<bool()> isSignedIn;
    // The maker's portal page: embedded, or as a page of its own with a device to take over.
    std::function<QWidget*(bool embedded, QString deviceName, QString remoteId)> makePortalPage;
    std::function<void(QWidget* page)> openFullPage;
    // The address book's dialogs (subsystem 7's least forms).
    std::function<void(std::vector<Peer> peers)> addPeersToAbDialog;
    // Rebuilds every view of the window (after a restore from minimised).
    std::function<void()> rebuildWindow;
    // The window's resize-edge size (none in full screen).
    std::function<void(double size)> setResizeEdgeSize;
};

// The peer cards' menus: which entries each card kind has (one table), and the actions behind them.
#pragma once

#include "models/peer_tab_index.h"
#include "widgets/peer_page_services.h"
#include "widgets/peers_view.h"
#include "widgets/popup_menu_item.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

enum class PeerMenuEntry {
    portal,
    connect,
    transferFile,
    viewCamera,
    powerShell,
    cmd,
    powerShellAdmin,
    cmdAdmin,
    tcpTunneling,
    alwaysRelay,
    rdp,
    wol,
    createShortcut,
    divider1,
    rename,
    forgetPassword,
    sharedPassword,
    editTag,
    editNote,
    favourite,
    addToAb,
    existIn,
    divider2,
    remove,
};

// What the table's conditions read, gathered when the menu opens.
struct PeerMenuFacts {
    bool isFavourite = false;
    bool passwordSaved = false;
    bool signedIn = false;
    bool bookWritable = false;
    bool bookPersonal = false;
    bool bookHasTags = false;
    bool anotherWritableBook = false;
};

// The entries after "Remote-ID kopieren", in order.
QList<PeerMenuEntry> peerMenuEntries(PeerTabIndex card, const Peer& peer, const PeerMenuFacts& facts);

// The connection kinds of connectInPeerTab; none set: a remote desktop.
struct PeerConnectFlags {
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTcpTunneling = false;
    bool isRDP = false;
    bool isTerminal = false;
    bool terminalAdmin = false;
    QString terminalShell;
};

// The actions of the cards; each awaits its steps in order. UI thread only; not owned services.
class PeerCardActions {
public:
    using Flags = PeerConnectFlags;

    explicit PeerCardActions(PeerPageServices& services) : m_services(services) {}

    QCoro::Task<> connectInPeerTab(Peer peer, PeerTabIndex tab, Flags flags = {});
    QCoro::Task<PeerMenuFacts> gatherFacts(Peer peer, PeerTabIndex tab);
    QCoro::Task<> addFavourite(QString id);
    // `reload` on the favourites card.
    QCoro::Task<> removeFavourite(QString id, bool reload);
    QCoro::Task<> setAlwaysRelay(QString id, bool on);
    QCoro::Task<bool> isAlwaysRelay(QString id);
    QCoro::Task<> createShortcut(QString id);
    void wol(const QString& id);
    // After the rename dialog; a name equal to the old one (after trimming) changes nothing.
    QCoro::Task<> rename(Peer peer, PeerTabIndex tab, QString oldName, QString newName);
    QCoro::Task<QString> aliasForRename(QString id, PeerTabIndex tab);
    QCoro::Task<> forgetPassword(QString id, PeerTabIndex tab);
    // After the delete confirmation.
    QCoro::Task<> remove(QString id, PeerTabIndex tab);
    // The RDP dialog's "OK": the port trimmed, user name and password as they are.
    QCoro::Task<> saveRdp(QString id, QString port, QString username, QString password);

    // The delete confirmation's title: Delete "alias or formatted id"?
    QString deleteTitle(const Peer& peer) const;

private:
    QString tr(const QString& key) const;
    void toast(const QString& key, bool error = false) const;

    PeerPageServices& m_services;
};

// The RDP port field's filter: a number from 0 to 65535 without leading zeros, else empty.
QString rdpPortFilter(const QString& text);

// Builds the whole menu of a card, "Remote-ID kopieren" first; entries act on their own.
QCoro::Task<QList<PopupMenuEntry>> buildPeerCardMenu(PeerPageServices& services, Peer peer, PeerTabIndex tab,
                                                     QWidget* context);
// Opens the card's menu at a point of the window.
QCoro::Task<> showPeerCardMenu(PeerPageServices& services, Peer peer, PeerTabIndex tab, QPoint at,
                               QWidget* context);
// The RDP settings dialog of a peer.
QCoro::Task<> rdpDialog(PeerPageServices& services, QString id);

// The card menu and the double-click connection of a peer view's cards.
void useCardActions(PeersView::Options& options, PeerPageServices& services);

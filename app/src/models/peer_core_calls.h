// The core operations the peer tabs, views, cards, connection page and set-password dialog use.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Implemented over TavrixImpl by TavrixPeerCoreCalls; tests use a recording double. Async calls
// throw what the core call throws.
class PeerCoreCalls {
public:
    // Virtual, so deleting an implementation through a PeerCoreCalls pointer runs that
    // implementation's destructor too.
    virtual ~PeerCoreCalls() = default;

    // PeerTabModel reads an empty text as "nothing stored" and then keeps the value it already
    // has.
    virtual QString getLocalFlutterOption(const QString& key) = 0;
    // The async calls take their texts by value: a coroutine keeps such parameters in its own
    // frame, so the caller's strings may go out of scope before the task ends. A reference
    // parameter would dangle there.
    virtual QCoro::Task<> setLocalFlutterOption(QString key, QString value) = 0;
    virtual QString mainGetLocalOption(const QString& key) = 0;
    virtual QString mainGetBuildinOption(const QString& key) = 0;
    virtual bool isOptionFixed(const QString& key) = 0;
    // In PeerTabModel this turns off the ab tab only and isDisableGroupPanel the group tab only,
    // while isDisableAccount turns off both.
    virtual bool isDisableAb() = 0;
    virtual bool isDisableAccount() = 0;
    virtual bool isDisableGroupPanel() = 0;
    virtual bool isOutgoingOnly() = 0;
    virtual QString translate(const QString& name) = 0;
    // The option text the key's rules give for a truth value.
    virtual QString bool2option(const QString& key, bool value) = 0;

    // The task carries no answer. Peers takes the online flags from the "callback_query_onlines"
    // event, so finishing this task is no sign that they have changed.
    virtual QCoro::Task<> queryOnlines(QStringList ids) = 0;
    virtual QCoro::Task<bool> mainIsUsingPublicServer() = 0;
    // The load calls likewise return no list; a Peers object replaces its list when its load event
    // arrives.
    virtual QCoro::Task<> mainLoadRecentPeers() = 0;
    virtual QCoro::Task<> mainLoadFavPeers() = 0;
    virtual QCoro::Task<> mainLoadLanPeers() = 0;
    virtual QCoro::Task<> mainDiscover() = 0;
    virtual QCoro::Task<QStringList> mainGetFav() = 0;
    virtual QCoro::Task<> mainStoreFav(QStringList favs) = 0;
    virtual QCoro::Task<> mainRemovePeer(QString id) = 0;
    virtual QCoro::Task<> mainRemoveDiscovered(QString id) = 0;
    virtual QCoro::Task<QString> mainGetLastRemoteId() = 0;
    virtual QCoro::Task<bool> mainPeerHasPassword(QString id) = 0;
    virtual QCoro::Task<> mainForgetPassword(QString id) = 0;
    virtual QCoro::Task<> mainSetPeerAlias(QString id, QString alias) = 0;
    virtual QCoro::Task<QString> mainGetPeerOption(QString id, QString key) = 0;
    virtual QCoro::Task<> mainSetPeerOption(QString id, QString key, QString value) = 0;
    virtual QCoro::Task<> mainWol(QString id) = 0;
    virtual QCoro::Task<> mainCreateShortcut(QString id) = 0;
    virtual QCoro::Task<QString> mainGetCommon(QString key) = 0;
    virtual QCoro::Task<bool> mainSetPermanentPasswordWithResult(QString password) = 0;
    virtual int mainMaxEncryptLen() = 0;
    virtual QCoro::Task<QString> mainLoadAb() = 0;
    virtual QCoro::Task<> mainOnMainWindowClose() = 0;
};

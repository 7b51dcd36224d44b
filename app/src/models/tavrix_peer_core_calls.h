// The peer pages' core operations over the window's bindings.
#pragma once

#include "models/peer_core_calls.h"
#include "utils/option_helpers.h"

// Declared only, as a reference member needs no complete type; the source file includes the real
// header.
class PlatformFFI;

// Lives beside its window's PlatformFFI (not owned), whose bindings exist.
class TavrixPeerCoreCalls final : public PeerCoreCalls {
public:
    // The helper gets the same ffi as the direct calls, so both routes act on one window's core.
    // Nothing is called on the bindings yet.
    explicit TavrixPeerCoreCalls(PlatformFFI& ffi) : m_ffi(ffi), m_options(ffi) {}

    QString getLocalFlutterOption(const QString& key) override;
    // Strings and lists of the coroutine methods are passed by value: the parameters then live in
    // the coroutine frame, where a reference could outlive the caller's object.
    QCoro::Task<> setLocalFlutterOption(QString key, QString value) override;
    QString mainGetLocalOption(const QString& key) override;
    QString mainGetBuildinOption(const QString& key) override;
    bool isOptionFixed(const QString& key) override;
    bool isDisableAb() override;
    bool isDisableAccount() override;
    bool isDisableGroupPanel() override;
    bool isOutgoingOnly() override;
    // The synchronous methods take const references, since they finish before the caller's string
    // can go.
    QString translate(const QString& name) override;
    QString bool2option(const QString& key, bool value) override;
    // The list is passed by value for the same reason as the strings; Qt shares its data, so the
    // copy is cheap.
    QCoro::Task<> queryOnlines(QStringList ids) override;
    QCoro::Task<bool> mainIsUsingPublicServer() override;
    QCoro::Task<> mainLoadRecentPeers() override;
    QCoro::Task<> mainLoadFavPeers() override;
    QCoro::Task<> mainLoadLanPeers() override;
    QCoro::Task<> mainDiscover() override;
    QCoro::Task<QStringList> mainGetFav() override;
    QCoro::Task<> mainStoreFav(QStringList favs) override;
    QCoro::Task<> mainRemovePeer(QString id) override;
    QCoro::Task<> mainRemoveDiscovered(QString id) override;
    QCoro::Task<QString> mainGetLastRemoteId() override;
    QCoro::Task<bool> mainPeerHasPassword(QString id) override;
    QCoro::Task<> mainForgetPassword(QString id) override;
    QCoro::Task<> mainSetPeerAlias(QString id, QString alias) override;
    QCoro::Task<QString> mainGetPeerOption(QString id, QString key) override;
    QCoro::Task<> mainSetPeerOption(QString id, QString key, QString value) override;
    QCoro::Task<> mainWol(QString id) override;
    QCoro::Task<> mainCreateShortcut(QString id) override;
    QCoro::Task<QString> mainGetCommon(QString key) override;
    QCoro::Task<bool> mainSetPermanentPasswordWithResult(QString password) override;
    int mainMaxEncryptLen() override;
    QCoro::Task<QString> mainLoadAb() override;
    QCoro::Task<> mainOnMainWindowClose() override;

private:
    // A task still running uses this reference too, so PlatformFFI must outlast pending calls as
    // well as this object.
    PlatformFFI& m_ffi; // not owned
    OptionHelpers m_options;
};

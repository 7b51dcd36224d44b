/*
 * Gives the peer pages access to options, peer lists, favourites and per-peer settings by
 * forwarding each call to the bindings behind m_ffi. isOptionFixed, translate and bool2option go
 * through m_options instead, which shares the same PlatformFFI. Coroutines end when the binding's
 * task ends and let its exception through, so a caller that awaits them sees failures. The class
 * keeps no peers or options of its own.
 */
#include "models/tavrix_peer_core_calls.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"

QString TavrixPeerCoreCalls::getLocalFlutterOption(const QString& key)
{
    return m_ffi.ffiBind().getLocalFlutterOption(key);
}

// Writing is asynchronous while getLocalFlutterOption is synchronous, so a caller that reads the
// value back should await this first.
QCoro::Task<> TavrixPeerCoreCalls::setLocalFlutterOption(QString key, QString value)
{
    co_await m_ffi.ffiBind().setLocalFlutterOption(key, value);
}

QString TavrixPeerCoreCalls::mainGetLocalOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetLocalOption(key);
}

QString TavrixPeerCoreCalls::mainGetBuildinOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetBuildinOption(key);
}

// Asked of the option helper and answered synchronously.
bool TavrixPeerCoreCalls::isOptionFixed(const QString& key)
{
    return m_options.isOptionFixed(key);
}

bool TavrixPeerCoreCalls::isDisableAb()
{
    return m_ffi.ffiBind().isDisableAb();
}

bool TavrixPeerCoreCalls::isDisableAccount()
{
    return m_ffi.ffiBind().isDisableAccount();
}

bool TavrixPeerCoreCalls::isDisableGroupPanel()
{
    return m_ffi.ffiBind().isDisableGroupPanel();
}

bool TavrixPeerCoreCalls::isOutgoingOnly()
{
    return m_ffi.ffiBind().isOutgoingOnly();
}

QString TavrixPeerCoreCalls::translate(const QString& name)
{
    return m_options.translate(name);
}

// Returns no states: the task ending says just that the binding's call has ended.
QCoro::Task<> TavrixPeerCoreCalls::queryOnlines(QStringList ids)
{
    co_await m_ffi.ffiBind().queryOnlines(ids);
}

QCoro::Task<bool> TavrixPeerCoreCalls::mainIsUsingPublicServer()
{
    co_return co_await m_ffi.ffiBind().mainIsUsingPublicServer();
}

// Like the other load calls below, this yields no list to its caller; mainGetFav is different and
// returns its list directly.
QCoro::Task<> TavrixPeerCoreCalls::mainLoadRecentPeers()
{
    co_await m_ffi.ffiBind().mainLoadRecentPeers();
}

QCoro::Task<> TavrixPeerCoreCalls::mainLoadFavPeers()
{
    co_await m_ffi.ffiBind().mainLoadFavPeers();
}

QCoro::Task<> TavrixPeerCoreCalls::mainLoadLanPeers()
{
    co_await m_ffi.ffiBind().mainLoadLanPeers();
}

QCoro::Task<> TavrixPeerCoreCalls::mainDiscover()
{
    co_await m_ffi.ffiBind().mainDiscover();
}

QCoro::Task<QStringList> TavrixPeerCoreCalls::mainGetFav()
{
    co_return co_await m_ffi.ffiBind().mainGetFav();
}

// Hands over the whole list given. To change one favourite, read the list with mainGetFav, edit it
// and pass all of it back.
QCoro::Task<> TavrixPeerCoreCalls::mainStoreFav(QStringList favs)
{
    co_await m_ffi.ffiBind().mainStoreFav(favs);
}

QCoro::Task<> TavrixPeerCoreCalls::mainRemovePeer(QString id)
{
    co_await m_ffi.ffiBind().mainRemovePeer(id);
}

QCoro::Task<> TavrixPeerCoreCalls::mainRemoveDiscovered(QString id)
{
    co_await m_ffi.ffiBind().mainRemoveDiscovered(id);
}

QCoro::Task<QString> TavrixPeerCoreCalls::mainGetLastRemoteId()
{
    co_return co_await m_ffi.ffiBind().mainGetLastRemoteId();
}

QCoro::Task<bool> TavrixPeerCoreCalls::mainPeerHasPassword(QString id)
{
    co_return co_await m_ffi.ffiBind().mainPeerHasPassword(id);
}

QCoro::Task<> TavrixPeerCoreCalls::mainForgetPassword(QString id)
{
    co_await m_ffi.ffiBind().mainForgetPassword(id);
}

QCoro::Task<> TavrixPeerCoreCalls::mainSetPeerAlias(QString id, QString alias)
{
    co_await m_ffi.ffiBind().mainSetPeerAlias(id, alias);
}

QCoro::Task<QString> TavrixPeerCoreCalls::mainGetPeerOption(QString id, QString key)
{
    co_return co_await m_ffi.ffiBind().mainGetPeerOption(id, key);
}

// All three strings are by-value parameters and stay in the coroutine frame across the await.
QCoro::Task<> TavrixPeerCoreCalls::mainSetPeerOption(QString id, QString key, QString value)
{
    co_await m_ffi.ffiBind().mainSetPeerOption(id, key, value);
}

QCoro::Task<> TavrixPeerCoreCalls::mainWol(QString id)
{
    co_await m_ffi.ffiBind().mainWol(id);
}

QCoro::Task<> TavrixPeerCoreCalls::mainCreateShortcut(QString id)
{
    co_await m_ffi.ffiBind().mainCreateShortcut(id);
}

QCoro::Task<QString> TavrixPeerCoreCalls::mainGetCommon(QString key)
{
    co_return co_await m_ffi.ffiBind().mainGetCommon(key);
}

// The bool comes from the binding and must be looked at: a refusal reported that way raises no
// exception here.
QCoro::Task<bool> TavrixPeerCoreCalls::mainSetPermanentPasswordWithResult(QString password)
{
    co_return co_await m_ffi.ffiBind().mainSetPermanentPasswordWithResult(password);
}

// Narrowed to the interface's int; synchronous, so a page can use the limit while it checks input.
int TavrixPeerCoreCalls::mainMaxEncryptLen()
{
    return static_cast<int>(m_ffi.ffiBind().mainMaxEncryptLen());
}

QCoro::Task<QString> TavrixPeerCoreCalls::mainLoadAb()
{
    co_return co_await m_ffi.ffiBind().mainLoadAb();
}

QCoro::Task<> TavrixPeerCoreCalls::mainOnMainWindowClose()
{
    co_await m_ffi.ffiBind().mainOnMainWindowClose();
}
// The helper picks the text for the value, and it gets the key as well, so the text can depend on
// the option.
QString TavrixPeerCoreCalls::bool2option(const QString& key, bool value)
{
    return m_options.bool2option(key, value);
}

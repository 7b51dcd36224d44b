/*
 * Presents one PlatformFFI, held as a member, as the core of a window instance. Most methods pass
 * their arguments to one binding call and hand its answer back unchanged, with no caching,
 * conversion or error handling, so failures go on to the caller or to whoever awaits the task. The
 * bindings are fetched again for each call, and init() has to bring them up first; translate() is
 * the one method that asks whether they exist. Rules on what the option texts mean are kept
 * outside, in OptionHelpers and the free helpers.
 */
#include "utils/platform_instance_core.h"

#include "generated_bridge/tavrix_impl.h"
#include "utils/option_helpers.h"

PlatformInstanceCore::PlatformInstanceCore(PlatformFFI::Instance instance, const PlatformServices& platform)
    : m_ffi(std::move(instance), platform)
{
}

QCoro::Task<> PlatformInstanceCore::init(QString appType)
{
    co_await m_ffi.init(std::move(appType));
}

// Registers with the PlatformFFI itself and not with its bindings, unlike the option calls below.
bool PlatformInstanceCore::registerEventHandler(const QString& name, const QString& tag,
                                                FrameEventHandler handler, bool replace)
{
    return m_ffi.registerEventHandler(name, tag, std::move(handler), replace);
}

QString PlatformInstanceCore::getLocalFlutterOption(const QString& key)
{
    return m_ffi.ffiBind().getLocalFlutterOption(key);
}

// The coroutine keeps references to both strings, so the caller must keep them alive until the
// task ends. InstanceDialogServices does so by taking them by value and awaiting. The same holds
// for the other tasks here that take references.
QCoro::Task<> PlatformInstanceCore::setLocalFlutterOption(const QString& key, const QString& value)
{
    co_await m_ffi.ffiBind().setLocalFlutterOption(key, value);
}

// Peer Flutter options and the plain peer options of getPeerOption() go through different binding
// calls, so a key written by one pair is not to be looked up through the other.
QString PlatformInstanceCore::getPeerFlutterOption(const QString& peerId, const QString& key)
{
    return m_ffi.ffiBind().mainGetPeerFlutterOptionSync(peerId, key);
}

void PlatformInstanceCore::setPeerFlutterOption(const QString& peerId, const QString& key,
                                                const QString& value)
{
    m_ffi.ffiBind().mainSetPeerFlutterOptionSync(peerId, key, value);
}

QString PlatformInstanceCore::restoreDisabledEnv()
{
    return m_ffi.ffiBind().mainGetEnv();
}

// The binding call takes no arguments, so a caller cannot choose what is set.
void PlatformInstanceCore::setTerminalAdminEnv()
{
    m_ffi.ffiBind().mainSetEnv();
}

QString PlatformInstanceCore::getDisplays()
{
    return m_ffi.ffiBind().mainGetDisplays();
}

bool PlatformInstanceCore::currentIsWayland()
{
    return m_ffi.ffiBind().mainCurrentIsWayland();
}

bool PlatformInstanceCore::isIncomingOnly()
{
    return m_ffi.ffiBind().isIncomingOnly();
}

bool PlatformInstanceCore::isOutgoingOnly()
{
    return m_ffi.ffiBind().isOutgoingOnly();
}

QString PlatformInstanceCore::getLocalOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetLocalOption(key);
}

// Built-in options are only read here; there is no matching setter, unlike for local options.
QString PlatformInstanceCore::getBuildinOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetBuildinOption(key);
}

QString PlatformInstanceCore::uriPrefix()
{
    return m_ffi.ffiBind().mainUriPrefixSync();
}

QCoro::Task<QString> PlatformInstanceCore::handleRelayId(const QString& id)
{
    co_return co_await m_ffi.ffiBind().mainHandleRelayId(id);
}

QCoro::Task<> PlatformInstanceCore::sendUrlScheme(const QString& url)
{
    co_await m_ffi.ffiBind().sendUrlScheme(url);
}

QCoro::Task<> PlatformInstanceCore::checkConnectStatus()
{
    co_await m_ffi.ffiBind().mainCheckConnectStatus();
}

QCoro::Task<> PlatformInstanceCore::pluginSyncUi(const QString& syncTo)
{
    co_await m_ffi.ffiBind().pluginSyncUi(syncTo);
}

QCoro::Task<> PlatformInstanceCore::pluginListReload()
{
    co_await m_ffi.ffiBind().pluginListReload();
}

QCoro::Task<QString> PlatformInstanceCore::cmGetConfig(const QString& name)
{
    co_return co_await m_ffi.ffiBind().cmGetConfig(name);
}

bool PlatformInstanceCore::hideDock()
{
    return m_ffi.ffiBind().mainHideDock();
}

// Asks the core every time; AppName is the wrapper that keeps the first answer that is not empty.
QString PlatformInstanceCore::appName()
{
    return m_ffi.ffiBind().mainGetAppNameSync();
}

QString PlatformInstanceCore::getInputSource()
{
    return m_ffi.ffiBind().mainGetInputSource();
}

QCoro::Task<> PlatformInstanceCore::setInputSource(const QUuid& sessionId, const QString& value)
{
    co_await m_ffi.ffiBind().mainSetInputSource(sessionId, value);
}

QString PlatformInstanceCore::getPeer(const QString& peerId)
{
    return m_ffi.ffiBind().mainGetPeerSync(peerId);
}

QString PlatformInstanceCore::getPeerOption(const QString& peerId, const QString& key)
{
    return m_ffi.ffiBind().mainGetPeerOptionSync(peerId, key);
}

QCoro::Task<> PlatformInstanceCore::setLocalOption(const QString& key, const QString& value)
{
    co_await m_ffi.ffiBind().mainSetLocalOption(key, value);
}

// The text is written as given, so booleans have to be converted beforehand, as start_service()
// does with bool2option().
QCoro::Task<> PlatformInstanceCore::setOption(const QString& key, const QString& value)
{
    co_await m_ffi.ffiBind().mainSetOption(key, value);
}

QCoro::Task<> PlatformInstanceCore::changeTheme(const QString& dark)
{
    co_await m_ffi.ffiBind().mainChangeTheme(dark);
}

int PlatformInstanceCore::getDoubleClickTime()
{
    return m_ffi.ffiBind().getDoubleClickTime();
}

bool PlatformInstanceCore::isDisableSettings()
{
    return m_ffi.ffiBind().isDisableSettings();
}

// Not cached here, whereas an OptionHelpers object keeps the answer after its first read.
bool PlatformInstanceCore::isCustomClient()
{
    return m_ffi.ffiBind().isCustomClient();
}

QCoro::Task<> PlatformInstanceCore::sessionRefresh(const QUuid& sessionId, int display)
{
    // The binding takes an unsigned number, so -1 would become 18446744073709551615 and not mean
    // all displays. sessionRefreshVideo() therefore turns -1 into one call per display.
    co_await m_ffi.ffiBind().sessionRefresh(sessionId, static_cast<quint64>(display));
}

// Hands back the raw JSON text; the free function getPrinterNames() parses it and removes the
// product's own printer.
QString PlatformInstanceCore::getPrinterNames()
{
    return m_ffi.ffiBind().mainGetPrinterNames();
}

QString PlatformInstanceCore::translate(const QString& text)
{
    // Before the bindings exist there is nothing to translate with.
    if (!m_ffi.hasBindings())
        return text;
    // The helper adds the system locale and the piece-by-piece handling of composed texts, which a
    // direct call to the core would skip.
    return OptionHelpers(m_ffi).translate(text);
}

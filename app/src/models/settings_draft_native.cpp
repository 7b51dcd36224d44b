/*
 * Joins the settings page to the core through the draft. A key such as "lang" gets its family in
 * front, and draftFamily turns "local:lang" into the pair of core calls that read and write it
 * live. SettingsOptions reads through that pair only when nothing is staged, and its setters only
 * stage; the writes run later, when the draft saves.
 */
#include "models/settings_draft_native.h"

#include "common/option_rules.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/detached_task.h"

QString TavrixSettingsCoreCalls::mainGetLocalOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetLocalOption(key);
}

// The strings are taken by value so they stay in the coroutine while the core call is awaited; a
// reference could dangle by then.
QCoro::Task<> TavrixSettingsCoreCalls::mainSetLocalOption(QString key, QString value)
{
    co_await m_ffi.ffiBind().mainSetLocalOption(key, value);
}

QString TavrixSettingsCoreCalls::mainGetOptionSync(const QString& key)
{
    return m_ffi.ffiBind().mainGetOptionSync(key);
}

// The draft checks this write by reading mainGetOptionSync until it returns the same text.
QCoro::Task<> TavrixSettingsCoreCalls::mainSetOption(QString key, QString value)
{
    co_await m_ffi.ffiBind().mainSetOption(key, value);
}

QString TavrixSettingsCoreCalls::mainGetUserDefaultOption(const QString& key)
{
    return m_ffi.ffiBind().mainGetUserDefaultOption(key);
}

QCoro::Task<> TavrixSettingsCoreCalls::mainSetUserDefaultOption(QString key, QString value)
{
    co_await m_ffi.ffiBind().mainSetUserDefaultOption(key, value);
}

bool TavrixSettingsCoreCalls::mainIsShareRdp()
{
    return m_ffi.ffiBind().mainIsShareRdp();
}

QCoro::Task<> TavrixSettingsCoreCalls::mainSetShareRdp(bool enable)
{
    co_await m_ffi.ffiBind().mainSetShareRdp(enable);
}

bool TavrixSettingsCoreCalls::mainIsOptionFixed(const QString& key)
{
    return m_ffi.ffiBind().mainIsOptionFixed(key);
}

bool TavrixSettingsCoreCalls::isCustomClient()
{
    return m_ffi.ffiBind().isCustomClient();
}

// applySavedPreferences passes a temporary and does not await, so the text must live in this
// coroutine.
QCoro::Task<> TavrixSettingsCoreCalls::mainChangeLanguage(QString lang)
{
    co_await m_ffi.ffiBind().mainChangeLanguage(lang);
}

QCoro::Task<QString> TavrixSettingsCoreCalls::mainGetVersion()
{
    co_return co_await m_ffi.ffiBind().mainGetVersion();
}

QCoro::Task<QString> TavrixSettingsCoreCalls::mainGetBuildDate()
{
    co_return co_await m_ffi.ffiBind().mainGetBuildDate();
}

QCoro::Task<QString> TavrixSettingsCoreCalls::mainGetFingerprint()
{
    co_return co_await m_ffi.ffiBind().mainGetFingerprint();
}

QString TavrixSettingsCoreCalls::mainResolveAvatarUrl(const QString& avatar)
{
    return m_ffi.ffiBind().mainResolveAvatarUrl(avatar);
}

QCoro::Task<QString> TavrixSettingsCoreCalls::mainHandleWaylandScreencastRestoreToken(QString value)
{
    co_return co_await m_ffi.ffiBind().mainHandleWaylandScreencastRestoreToken(
        QStringLiteral("wayland-restore-token"), value);
}

DraftFamily draftFamily(SettingsCoreCalls& core, const QString& draftKey)
{
    // The lambdas are kept in draft entries after this call ends, so they copy this pointer and
    // the bare key instead of referring to the parameters.
    SettingsCoreCalls* c = &core;
    if (draftKey == QLatin1String(draft_key::kShareRdp)) {
        // Only "Y" turns sharing on; other texts write false, which reads back as "N", so a staged
        // "y" would fail the draft's verification.
        return {[c] { return c->mainIsShareRdp() ? QStringLiteral("Y") : QStringLiteral("N"); },
                [c](QString value) { return c->mainSetShareRdp(value == QLatin1String("Y")); }};
    }
    // Strips the family: "server:abc" gives "abc" for kServer and nothing for kLocal.
    const auto optionKey = [&draftKey](const char* family) {
        return draftKey.startsWith(QLatin1String(family)) ? std::optional(draftKey.mid(int(strlen(family))))
                                                          : std::nullopt;
    };
    if (const auto key = optionKey(draft_key::kLocal)) {
        return {[c, k = *key] { return c->mainGetLocalOption(k); },
                [c, k = *key](QString value) { return c->mainSetLocalOption(k, value); }};
    }
    if (const auto key = optionKey(draft_key::kServer)) {
        return {[c, k = *key] { return c->mainGetOptionSync(k); },
                [c, k = *key](QString value) { return c->mainSetOption(k, value); }};
    }
    if (const auto key = optionKey(draft_key::kDefault)) {
        return {[c, k = *key] { return c->mainGetUserDefaultOption(k); },
                [c, k = *key](QString value) { return c->mainSetUserDefaultOption(k, value); }};
    }
    // A non-empty text staged under an unknown family fails the save, since the read-back stays
    // empty.
    return {[] { return QString(); }, [](QString) -> QCoro::Task<> { co_return; }};
}

QString SettingsOptions::get(const char* family, const QString& key) const
{
    const QString draftKey = QLatin1String(family) + key;
    // read is handed over uncalled; the core is asked only if the draft holds no entry for the
    // key.
    return m_draft.value(draftKey, draftFamily(m_core, draftKey).read);
}

// Nothing here suspends, so the value is staged by the time the task is returned. An error from
// stage is kept in the task and surfaces when it is awaited.
QCoro::Task<> SettingsOptions::set(const char* family, QString key, QString value)
{
    const QString draftKey = QLatin1String(family) + key;
    DraftFamily live = draftFamily(m_core, draftKey);
    m_draft.stage(draftKey, value, std::move(live.read), std::move(live.write));
    co_return;
}

QString SettingsOptions::boolText(const QString& key, bool value) const
{
    return bool2option(key, value, DefaultOptions{m_core.isCustomClient()});
}

bool SettingsOptions::getLocalBool(const QString& key) const
{
    return option2bool(key, getLocal(key));
}

bool SettingsOptions::getServerBool(const QString& key) const
{
    return option2bool(key, getServer(key));
}

QCoro::Task<> SettingsOptions::setLocalBool(QString key, bool value)
{
    return setLocal(key, boolText(key, value));
}

QCoro::Task<> SettingsOptions::setServerBool(QString key, bool value)
{
    return setServer(key, boolText(key, value));
}

bool SettingsOptions::getBoolWithFallback(const QString& key, bool isServer,
                                          const std::function<bool()>& optGetter) const
{
    if (!optGetter)
        return isServer ? getServerBool(key) : getLocalBool(key);
    const QString draftKey = QLatin1String(isServer ? draft_key::kServer : draft_key::kLocal) + key;
    // The getter's bool goes to text and back so that staged and live values pass the same
    // option2bool rule. The lambda may hold references because value calls it before returning.
    return option2bool(
        key, m_draft.value(draftKey, [this, &key, &optGetter] { return boolText(key, optGetter()); }));
}

// Takes the language from the core, not the draft, so a language that is only staged has no effect
// here. The reload can start before the language change has finished.
void SettingsOptions::applySavedPreferences(const std::function<void()>& reloadAllWindows)
{
    runDetached(m_core.mainChangeLanguage(m_core.mainGetLocalOption(QStringLiteral("lang"))),
                QStringLiteral("mainChangeLanguage failed:"));
    if (reloadAllWindows)
        reloadAllWindows();
}

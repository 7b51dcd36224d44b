// The draft's key families ("local:", "server:", "default:", "action:share-rdp") over the core, and
// the settings page's reads and stagings through the window's draft.
#pragma once

#include "models/settings_draft.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class PlatformFFI;

// The core operations of the settings; tests may give a double. Async calls throw what the core
// call throws.
class SettingsCoreCalls {
public:
    virtual ~SettingsCoreCalls() = default;

    virtual QString mainGetLocalOption(const QString& key) = 0;
    virtual QCoro::Task<> mainSetLocalOption(QString key, QString value) = 0;
    virtual QString mainGetOptionSync(const QString& key) = 0;
    virtual QCoro::Task<> mainSetOption(QString key, QString value) = 0;
    virtual QString mainGetUserDefaultOption(const QString& key) = 0;
    virtual QCoro::Task<> mainSetUserDefaultOption(QString key, QString value) = 0;
    virtual bool mainIsShareRdp() = 0;
    virtual QCoro::Task<> mainSetShareRdp(bool enable) = 0;
    virtual bool mainIsOptionFixed(const QString& key) = 0;
    virtual bool isCustomClient() = 0;
    virtual QCoro::Task<> mainChangeLanguage(QString lang) = 0;

    virtual QCoro::Task<QString> mainGetVersion() = 0;
    virtual QCoro::Task<QString> mainGetBuildDate() = 0;
    virtual QCoro::Task<QString> mainGetFingerprint() = 0;
    virtual QString mainResolveAvatarUrl(const QString& avatar) = 0;
    // Always with the key "wayland-restore-token"; `value` is "get" or "clear".
    virtual QCoro::Task<QString> mainHandleWaylandScreencastRestoreToken(QString value) = 0;
};

// Over a window's PlatformFFI whose init() has run; lives beside it (not owned).
class TavrixSettingsCoreCalls final : public SettingsCoreCalls {
public:
    explicit TavrixSettingsCoreCalls(PlatformFFI& ffi) : m_ffi(ffi) {}

    QString mainGetLocalOption(const QString& key) override;
    QCoro::Task<> mainSetLocalOption(QString key, QString value) override;
    QString mainGetOptionSync(const QString& key) override;
    QCoro::Task<> mainSetOption(QString key, QString value) override;
    QString mainGetUserDefaultOption(const QString& key) override;
    QCoro::Task<> mainSetUserDefaultOption(QString key, QString value) override;
    bool mainIsShareRdp() override;
    QCoro::Task<> mainSetShareRdp(bool enable) override;
    bool mainIsOptionFixed(const QString& key) override;
    bool isCustomClient() override;
    QCoro::Task<> mainChangeLanguage(QString lang) override;
    QCoro::Task<QString> mainGetVersion() override;
    QCoro::Task<QString> mainGetBuildDate() override;
    QCoro::Task<QString> mainGetFingerprint() override;
    QString mainResolveAvatarUrl(const QString& avatar) override;
    QCoro::Task<QString> mainHandleWaylandScreencastRestoreToken(QString value) override;

private:
    PlatformFFI& m_ffi;
};

// One family's live read and write of a draft key.
struct DraftFamily {
    DraftEntry::Read read;
    DraftEntry::Write write;
};

namespace draft_key {
inline constexpr char kLocal[] = "local:";
inline constexpr char kServer[] = "server:";
inline constexpr char kDefault[] = "default:";
inline constexpr char kShareRdp[] = "action:share-rdp";
} // namespace draft_key

// The read and write a draft key stands for; an unknown family reads "" and writes nothing.
// `core` outlives what is returned.
DraftFamily draftFamily(SettingsCoreCalls& core, const QString& draftKey);

// The window's draft with its core: what the settings page reads and stages. UI thread only; both
// outlive it.
class SettingsOptions {
public:
    SettingsOptions(SettingsDraft& draft, SettingsCoreCalls& core) : m_draft(draft), m_core(core) {}

    SettingsDraft& draft() const { return m_draft; }
    SettingsCoreCalls& core() const { return m_core; }

    QString getLocal(const QString& key) const { return get(draft_key::kLocal, key); }
    QString getServer(const QString& key) const { return get(draft_key::kServer, key); }
    QString getDefault(const QString& key) const { return get(draft_key::kDefault, key); }
    // Stage at once; they throw SettingsDraftError while the draft saves.
    QCoro::Task<> setLocal(QString key, QString value) { return set(draft_key::kLocal, key, value); }
    QCoro::Task<> setServer(QString key, QString value) { return set(draft_key::kServer, key, value); }
    QCoro::Task<> setDefault(QString key, QString value) { return set(draft_key::kDefault, key, value); }

    bool getLocalBool(const QString& key) const;
    bool getServerBool(const QString& key) const;
    QCoro::Task<> setLocalBool(QString key, bool value);
    QCoro::Task<> setServerBool(QString key, bool value);
    // With `optGetter` the live value is that getter's, staged values of the same draft key still win.
    bool getBoolWithFallback(const QString& key, bool isServer,
                             const std::function<bool()>& optGetter = {}) const;

    bool isOptionFixed(const QString& key) const { return m_core.mainIsOptionFixed(key); }

    // After a save: the core hears the local "lang", then `reloadAllWindows` runs; neither awaited.
    void applySavedPreferences(const std::function<void()>& reloadAllWindows);

private:
    QString get(const char* family, const QString& key) const;
    QCoro::Task<> set(const char* family, QString key, QString value);
    QString boolText(const QString& key, bool value) const;

    SettingsDraft& m_draft;
    SettingsCoreCalls& m_core;
};

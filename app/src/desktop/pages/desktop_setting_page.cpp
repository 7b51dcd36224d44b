#include "desktop/pages/desktop_setting_page.h"

#include "common/object_registry.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "models/home_core_calls.h"

#include <QDebug>

#include <array>
#include <memory>

namespace {

constexpr std::array<const char*, 8> kNames{"general", "safety",  "network", "display",
                                            "plugin",  "account", "printer", "about"};

// The window's tab keys, computed on first use.
struct SettingsTabKeys {
    QList<SettingsTabKey> keys;
};

} // namespace

QString settingsTabKeyName(SettingsTabKey key)
{
    return QString::fromLatin1(kNames[std::size_t(key)]);
}

std::optional<SettingsTabKey> settingsTabKeyFromName(const QString& name)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return SettingsTabKey(i);
    }
    return std::nullopt;
}

QList<SettingsTabKey> DesktopSettingPage::computeTabKeys(HomeCoreCalls& core)
{
    const auto hidden = [&core](const char* option) {
        return core.mainGetBuildinOption(QString::fromLatin1(option)) == QLatin1String("Y");
    };
    const bool incomingOnly = core.isIncomingOnly();
    const bool disableSettings = core.isDisableSettings();
    QList<SettingsTabKey> keys{SettingsTabKey::general};
    if (!core.isOutgoingOnly() && !disableSettings && !hidden("hide-security-settings"))
        keys << SettingsTabKey::safety;
    if (!disableSettings && !hidden("hide-network-settings"))
        keys << SettingsTabKey::network;
    if (!incomingOnly)
        keys << SettingsTabKey::display;
    if (!incomingOnly && core.pluginFeatureIsEnabled())
        keys << SettingsTabKey::plugin;
    if (!core.isDisableAccount())
        keys << SettingsTabKey::account;
    if (!hidden("hide-remote-printer-settings"))
        keys << SettingsTabKey::printer;
    keys << SettingsTabKey::about;
    return keys;
}

const QList<SettingsTabKey>& DesktopSettingPage::tabKeys(ObjectRegistry& objects, HomeCoreCalls& core)
{
    if (const auto* known = objects.tryFind<SettingsTabKeys>())
        return known->keys;
    return objects.put(std::make_shared<SettingsTabKeys>(SettingsTabKeys{computeTabKeys(core)}), {}, true)
        .keys;
}

QStringList DesktopSettingPage::tabKeyNames(const QList<SettingsTabKey>& keys)
{
    QStringList names;
    for (const SettingsTabKey key : keys)
        names << settingsTabKeyName(key);
    return names;
}

QCoro::Task<> DesktopSettingPage::switch2page(DesktopTabServices& services, QList<SettingsTabKey> tabKeys,
                                              SettingsTabKey key)
{
    try {
        if (services.confirmClose) {
            const auto confirm = services.confirmClose;
            if (!co_await confirm())
                co_return;
        }
        if (!tabKeys.contains(key))
            co_return;
        DesktopTabPage::onAddSetting(services, settingsTabKeyName(key));
    } catch (const std::exception& error) {
        qDebug().noquote() << error.what();
    }
}

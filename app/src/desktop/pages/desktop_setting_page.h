// The settings page's tabs of this build and the way other pages open one of them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class HomeCoreCalls;
class ObjectRegistry;
struct DesktopTabServices;

// In tab order; the name of a member is its text in the code ("general", "safety", ...).
enum class SettingsTabKey { general, safety, network, display, plugin, account, printer, about };

QString settingsTabKeyName(SettingsTabKey key);
std::optional<SettingsTabKey> settingsTabKeyFromName(const QString& name);

// The page itself comes with the settings work; today the "Settings" tab shows what the window's
// settings page seam gives. UI thread only.
class DesktopSettingPage {
public:
    // The tabs this build shows, in tab order, from the core's build tests.
    static QList<SettingsTabKey> computeTabKeys(HomeCoreCalls& core);
    // computeTabKeys once per window, kept in its object registry.
    static const QList<SettingsTabKey>& tabKeys(ObjectRegistry& objects, HomeCoreCalls& core);
    static QStringList tabKeyNames(const QList<SettingsTabKey>& keys);

    // Asks the settings draft first (a refusal stops); a key this build does not show does
    // nothing; otherwise opens the "Settings" tab at that key, or selects it when open. Failures
    // are only logged.
    static QCoro::Task<> switch2page(DesktopTabServices& services, QList<SettingsTabKey> tabKeys,
                                     SettingsTabKey key);
};

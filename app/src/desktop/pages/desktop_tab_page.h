// The main window's content: its tab bar with the fixed "Home" tab and, on demand, the "Settings" tab.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class DesktopTab;
class DesktopTabController;
struct DesktopTabServices;

// What the main window's tabs show; pages of other areas, any of which may be missing.
struct DesktopTabPageContent {
    std::function<QWidget*()> homePage;                               // DesktopHomePage
    std::function<QWidget*(const QString& initialPage)> settingsPage; // DesktopSettingPage
    std::function<void()> remoteCountInit;                            // RemoteCountState.init
};

// Made by the main window's root for every build of it; the controller it shows is made once per window
// (on the first build) and kept in the window's object registry. UI thread only.
class DesktopTabPage : public QWidget {
    Q_OBJECT
public:
    static constexpr char kHomeKey[] = "Home";
    static constexpr char kSettingsKey[] = "Settings";
    static constexpr char kGeneralSettings[] = "general";

    DesktopTabPage(DesktopTabServices& services, DesktopTabPageContent content, QWidget* parent = nullptr);

    DesktopTab* tabBar() const { return m_tab; }
    QWidget* settingsButton() const { return m_settingsButton; }

    // The window's controller: found in its registry, or made, registered (with `content`) and given the
    // Home tab.
    static std::shared_ptr<DesktopTabController> controllerOf(DesktopTabServices& services,
                                                              const DesktopTabPageContent& content);
    // Opens the Settings tab, or selects it when open (its page then stays as it is). Never throws.
    static void onAddSetting(DesktopTabServices& services,
                             const QString& initialPage = QString::fromLatin1(kGeneralSettings));

private:
    DesktopTab* m_tab = nullptr;         // child
    QWidget* m_settingsButton = nullptr; // owned by the bar
};

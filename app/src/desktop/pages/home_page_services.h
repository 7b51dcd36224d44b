// What the home page needs of its window, its models and the neighbouring areas.
#pragma once

#include "common/observable.h"
#include "desktop/pages/main_window_call_handler.h"

#include <QString>
#include <QStringList>

#include <functional>

class DeferredRunner;
class HomeCoreCalls;
class HomePageDialogs;
class PluginUiManager;
class QWidget;
class ServerModel;
class WindowContext;

// Everything is not owned and outlives the page. Empty functions do nothing.
struct HomePageServices {
    WindowContext& window;
    HomeCoreCalls& core;
    DeferredRunner& clock;
    ServerModel& serverModel; // the window's global ServerModel
    MainWindowCallHandler::Hooks callHooks;

    // The window's object registry: "stop-service" is put there for the status line.
    std::function<void(const QString& tag, Observable<bool>* object)> registerObject;
    // Removes the registration while it is still `object`'s: a rebuilt page registers before the
    // old one goes.
    std::function<void(const QString& tag, Observable<bool>* object)> unregisterObject;
    // Message boxes, toasts and the bottom bar; none logs what would be shown.
    HomePageDialogs* dialogs = nullptr;
    // DesktopSettingPage.tabKeys and switch2page; DesktopTabPage.onAddSetting.
    std::function<QStringList()> settingsTabKeys;
    std::function<void(const QString& key)> switchSettingsPage;
    std::function<void()> addSettingTab;
    // Opens a full page over the main window (the page is handed over).
    std::function<void(QWidget* page)> openFullPage;
    // Whether the Home tab is the selected one (isInHomePage); true without it.
    std::function<bool()> isInHomePage;
    // The window's one PluginUiManager, whose entries outlive a rebuilt page.
    PluginUiManager* plugins = nullptr;
    // Ends the process with this exit code.
    std::function<void(int code)> exitProcess;

    // The right pane around the status line (the connection page); none: the status line alone.
    std::function<QWidget*(QWidget* statusLine)> makeRightPane;

    // The host executable started for the tray hand-over.
    QString hostExecutable;
    // The public web site's pricing page, opened by the status line's set-up hint.
    QString pricingUrl;
};

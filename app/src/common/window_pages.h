// Where the pages and models of later areas plug into the window frame. Every entry may be empty:
// an empty page leaves the window showing only its frame, an empty step is skipped.
#pragma once

#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

class WindowInstance;

struct WindowPages {
    using Page = std::function<QWidget*(WindowInstance&)>;
    using Screen = std::function<QWidget*(WindowInstance&, const nlohmann::ordered_json& params)>;
    using Step = std::function<void(WindowInstance&)>;
    using AsyncStep = std::function<QCoro::Task<>(WindowInstance&)>;

    // Root pages.
    Page mainTabPage;    // DesktopTabPage
    Screen remoteScreen; // DesktopRemoteScreen
    Screen fileTransferScreen;
    Screen viewCameraScreen;
    Screen portForwardScreen;
    Screen terminalScreen;
    Page serverPage;  // DesktopServerPage
    Page installPage; // InstallPage

    // Start-up steps of later areas.
    Step initGlobalFFI;           // creates the window's global FFI
    Step updateSystemWindowTheme; // themes
    // MyTheme.changeDarkMode with "light", "dark" or "system".
    std::function<QCoro::Task<>(WindowInstance&, QString mode)> changeDarkMode;
    std::function<QCoro::Task<>(WindowInstance&, const nlohmann::ordered_json& event)> nativeUiEvent;
    Step loadDraggablePositions;     // before a remote or camera screen, not awaited
    Step startService;               // ServerModel.startService, not awaited
    AsyncStep loadAddressBookCaches; // AbModel.loadCache and GroupModel.loadCache, both awaited
    Step refreshCurrentUser;         // UserModel.refreshCurrentUser, not awaited
    std::function<void(WindowInstance&, bool hide, bool backgroundTerminal)> setCmServiceFlags;
    // DesktopTab.tablabelGetter: the tab label of a peer.
    std::function<QString(WindowInstance&, const QString& peerId)> tabLabel;
    // Whether the current theme is dark (themes); light without it.
    std::function<bool(WindowInstance&)> isDarkTheme;
    // PeerTabModel.setShiftDown of the global FFI, for the main window's left Shift key.
    std::function<void(WindowInstance&, bool down)> setShiftDown;
    // The host's "bumpMouse"; false without it.
    std::function<QCoro::Task<bool>(WindowInstance&, int dx, int dy)> bumpMouse;

    // The main window's tab pages: the home page, the settings page opening a settings tab key, the
    // settings draft's confirmClose (true: nothing unsaved, or saved or discarded), and
    // RemoteCountState.init.
    Page homePage;                                                                     // DesktopHomePage
    std::function<QWidget*(WindowInstance&, const QString& initialPage)> settingsPage; // DesktopSettingPage
    std::function<QCoro::Task<bool>(WindowInstance&)> settingsConfirmClose;
    Step remoteCountInit;
};

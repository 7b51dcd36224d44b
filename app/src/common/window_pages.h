// Where the pages and models of later areas plug into the window frame. Every entry may be empty:
// an empty page leaves the window showing only its frame, an empty step is skipped.
#pragma once

#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

class ConnectionCloser;
class WindowContext;

struct WindowPages {
    using Page = std::function<QWidget*(WindowContext&)>;
    using Screen = std::function<QWidget*(WindowContext&, const nlohmann::ordered_json& params)>;
    using Step = std::function<void(WindowContext&)>;
    using AsyncStep = std::function<QCoro::Task<>(WindowContext&)>;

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
    Step updateSystemWindowTheme; // themes
    // MyTheme.changeDarkMode with "light", "dark" or "system".
    std::function<QCoro::Task<>(WindowContext&, QString mode)> changeDarkMode;
    std::function<QCoro::Task<>(WindowContext&, const nlohmann::ordered_json& event)> nativeUiEvent;
    Step loadDraggablePositions;     // before a remote or camera screen, not awaited
    Step startService;               // ServerModel.startService, not awaited
    AsyncStep loadAddressBookCaches; // AbModel.loadCache and GroupModel.loadCache, both awaited
    Step refreshCurrentUser;         // UserModel.refreshCurrentUser, not awaited
    std::function<void(WindowContext&, bool hide, bool backgroundTerminal)> setCmServiceFlags;
    // DesktopTab.tablabelGetter: the tab label of a peer.
    std::function<QString(WindowContext&, const QString& peerId)> tabLabel;
    // Whether the current theme is dark (themes); light without it.
    std::function<bool(WindowContext&)> isDarkTheme;
    // PeerTabModel.setShiftDown of the global FFI, for the main window's left Shift key.
    std::function<void(WindowContext&, bool down)> setShiftDown;
    // The window's DesktopTabController from its object registry, as closeConnection sees it.
    std::function<ConnectionCloser*(WindowContext&)> tabController;
    // The host's "bumpMouse"; false without it.
    std::function<QCoro::Task<bool>(WindowContext&, int dx, int dy)> bumpMouse;

    // The main window's tab pages: the home page, the settings page opening a settings tab key, the
    // settings draft's confirmClose (true: nothing unsaved, or saved or discarded), and
    // RemoteCountState.init.
    Page homePage;                                                                    // DesktopHomePage
    std::function<QWidget*(WindowContext&, const QString& initialPage)> settingsPage; // DesktopSettingPage
    std::function<QCoro::Task<bool>(WindowContext&)> settingsConfirmClose;
    Step remoteCountInit;
};

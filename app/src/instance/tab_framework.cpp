/*
 * Supplies the window's shared tab, theme, wakelock, cursor and platform channel objects, and
 * fills the page seams that rely on them. Each getter looks in the window's object registry first
 * and makes the object only when it is absent, so all callers in a window share one. The registry
 * ends later entries first, so whatever an object depends on has to be registered before it. A
 * close request goes through the tab bar if the window has one, and otherwise straight to the
 * window close routine.
 */
#include "instance/tab_framework.h"

#include "common/frame_core_calls.h"
#include "common/option_rules.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/tab_window_events.h"
#include "instance/window_instance.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"
#include "models/tab_connection_closer.h"
#include "native/screen_saver_wake_lock.h"
#include "native/system_brightness.h"
#include "platform/custom_cursors.h"
#include "platform/tx_platform_channel.h"
#include "platform/wakelock_manager.h"
#include "platform/window_frame.h"
#include "utils/detached_task.h"

#include <QPointer>

namespace {

// Every window context the pages are handed is a window instance's.
WindowInstance& instanceOf(WindowContext& context)
{
    return dynamic_cast<WindowInstance&>(context);
}

// Only seams that are filled at this moment get a callback; the others stay empty, so the tab page
// can tell that they are missing. The callbacks read the seam again through the instance when they
// run.
DesktopTabPageContent mainPageContent(WindowInstance& window)
{
    const WindowPages& pages = window.pages();
    DesktopTabPageContent content;
    WindowInstance* instance = &window;
    if (pages.homePage)
        content.homePage = [instance] { return instance->pages().homePage(*instance); };
    if (pages.settingsPage) {
        content.settingsPage = [instance](const QString& initialPage) {
            return instance->pages().settingsPage(*instance, initialPage);
        };
    }
    if (pages.remoteCountInit)
        content.remoteCountInit = [instance] { instance->pages().remoteCountInit(*instance); };
    return content;
}

// The services are taken by reference and used after the coroutine may have suspended, so they
// must live in the registry and not on the caller's stack. The controller may be null here.
QCoro::Task<> closeWithoutBar(DesktopTabServices& services, DesktopTabType type)
{
    co_await TabWindowEvents::closeWindow(services, services.objects.tryFind<DesktopTabController>(), type,
                                          {});
}

} // namespace

// The launch kind decides first, and the window type counts only for sub-windows. A sub-window of
// type FileTransfer gives fileTransfer, while one without a type, or typed Main or Unknown, falls
// through to main like the main window itself.
DesktopTabType tabTypeOf(const WindowInstance& window)
{
    switch (window.launchPlan().kind) {
    case LaunchPlan::Kind::ConnectionManager:
        return DesktopTabType::cm;
    case LaunchPlan::Kind::SubWindow:
        switch (window.currentWindowType().value_or(WindowType::Unknown)) {
        case WindowType::RemoteDesktop:
            return DesktopTabType::remoteScreen;
        case WindowType::FileTransfer:
            return DesktopTabType::fileTransfer;
        case WindowType::ViewCamera:
            return DesktopTabType::viewCamera;
        case WindowType::PortForward:
            return DesktopTabType::portForward;
        case WindowType::Terminal:
            return DesktopTabType::terminal;
        case WindowType::Main:
        case WindowType::Unknown:
            break;
        }
        break;
    case LaunchPlan::Kind::MainWindow:
    case LaunchPlan::Kind::InstallPage:
    case LaunchPlan::Kind::NoWindow:
        break;
    }
    return DesktopTabType::main;
}

MyTheme& myTheme(WindowContext& context)
{
    WindowInstance& window = instanceOf(context);
    if (auto* theme = window.objects().tryFind<MyTheme>())
        return *theme;
    auto brightness = std::make_shared<SystemBrightness>();
    // Plain pointers are taken before the shared ones are moved into the registry, since moving
    // empties them.
    SystemBrightness* system = brightness.get();
    auto theme =
        std::make_shared<MyTheme>(window.core().calls(), window.currentDesktopType() == DesktopType::main,
                                  [system] { return system->isDark(); });
    MyTheme* raw = theme.get();
    // The brightness source ends after the theme that reads it.
    window.objects().put(std::move(brightness), {}, true);
    window.objects().put(std::move(theme), {}, true);
    // The theme is the context object of this connection, so Qt drops it when the theme is
    // destroyed and `raw` is not used afterwards.
    QObject::connect(system, &SystemBrightness::changed, raw, [raw](bool dark) {
        runDetached(raw->onSystemBrightnessChanged(dark),
                    QStringLiteral("Failed to follow the system theme:"));
    });
    // A QPointer turns null when the frame is destroyed, so a later theme change cannot reach a
    // dead frame.
    const QPointer<WindowFrame> frame(window.frame());
    QObject::connect(raw, &MyTheme::changed, raw, [raw, frame] { raw->applyTo(frame); });
    // The signal reports later changes only, so the current theme is applied once by hand.
    raw->applyTo(frame);
    return *raw;
}

DesktopTabServices& tabServices(WindowContext& context)
{
    WindowInstance& window = instanceOf(context);
    if (auto* services = window.objects().tryFind<DesktopTabServices>())
        return *services;
    // The theme is made before the services that refer to it, so that it also ends after them.
    MyTheme& theme = myTheme(window);
    auto services = std::make_shared<DesktopTabServices>(DesktopTabServices{
        window.core().calls(), window.stateGlobal(), theme, window.objects(), window.dialogManager(),
        window.clock(), window.tavrixWinManager(), window.geometry(), window.windowManager(), window.frame(),
        window.currentWindowId(), window.currentWindowType(), window.useCompatibleUiMode()});
    // Checked only when the services are made. A settings seam filled after that is not picked up,
    // so the settings must be installed before the first call.
    if (window.pages().settingsConfirmClose) {
        WindowInstance* instance = &window;
        services->confirmClose = [instance] { return instance->pages().settingsConfirmClose(*instance); };
    }
    return window.objects().put(std::move(services), {}, true);
}

WakelockManager& wakelockManager(WindowContext& window)
{
    if (auto* manager = window.objects().tryFind<WakelockManager>())
        return *manager;
    // The lock is registered first, so it ends after the manager that turns it.
    ScreenSaverWakeLock& lock = window.objects().put(std::make_shared<ScreenSaverWakeLock>(), {}, true);
    // The lambda keeps a pointer to the core calls and reads the keep-awake option each time the
    // manager asks, so a changed option counts without making a new manager.
    FrameCoreCalls* core = &window.core().calls();
    return window.objects().put(
        std::make_shared<WakelockManager>(lock,
                                          [core] {
                                              const QString key =
                                                  QString::fromLatin1(WakelockManager::kKeepAwakeOption);
                                              return option2bool(key, core->getLocalOption(key));
                                          }),
        {}, true);
}

TxPlatformChannel& platformChannel(WindowContext& window)
{
    if (auto* channel = window.objects().tryFind<TxPlatformChannel>())
        return *channel;
    return window.objects().put(std::make_shared<TxPlatformChannel>(), {}, true);
}

CustomCursors& customCursors(WindowContext& window)
{
    if (auto* cursors = window.objects().tryFind<CustomCursors>())
        return *cursors;
    return window.objects().put(std::make_shared<CustomCursors>(), {}, true);
}

void installTabFramework(WindowPages& pages)
{
    pages.mainTabPage = [](WindowContext& window) -> QWidget* {
        return new DesktopTabPage(tabServices(window), mainPageContent(instanceOf(window)));
    };
    pages.updateSystemWindowTheme = [](WindowContext& window) {
        // Made here, at start-up, so that pages find them in the registry.
        tabServices(window);
        runDetached(myTheme(window).updateSystemWindowTheme(),
                    QStringLiteral("Failed to theme the window frame:"));
    };
    // The mode is taken by value, because the coroutine can outlive the caller's string.
    pages.changeDarkMode = [](WindowContext& window, QString mode) -> QCoro::Task<> {
        MyTheme& theme = myTheme(window);
        co_await theme.changeDarkMode(MyTheme::themeModeFromShort(mode));
    };
    pages.isDarkTheme = [](WindowContext& window) { return myTheme(window).isDark(); };
    pages.tabLabel = [](WindowContext& window, const QString& peerId) {
        return tablabelGetter(window.core().calls(), peerId);
    };
    pages.tabController = [](WindowContext& window) { return connectionCloserOf(window.objects()); };
    // This coroutine lambda captures nothing, so a suspended call needs only its arguments, which
    // are copied, and the window, which must stay alive. The main window's "bump_mouse" answer
    // comes from here.
    pages.bumpMouse = [](WindowContext& window, int dx, int dy) -> QCoro::Task<bool> {
        TxPlatformChannel& channel = platformChannel(window);
        co_return co_await channel.bumpMouse(dx, dy);
    };
}

// Returns before the window has closed, since either way the work runs detached and failures are
// only logged. With a tab bar the bar handles the request; without one the close routine is told
// the tab type, for example cm for the connection manager.
void requestWindowClose(WindowInstance& window)
{
    DesktopTabServices& services = tabServices(window);
    if (DesktopTab* bar = services.objects.tryFind<DesktopTab>())
        runDetached(bar->onWindowCloseRequested(), QStringLiteral("Failed to close the window:"));
    else
        runDetached(closeWithoutBar(services, tabTypeOf(window)),
                    QStringLiteral("Failed to close the window:"));
}

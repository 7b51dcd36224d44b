/*
 * Turns one set of start arguments into a running window. The constructor parses them into a
 * launch plan and wires state, geometry, manager, links and dialogs around it; start() then runs
 * the coroutine for the plan's kind. Those coroutines await initEnv, which readies the core, the
 * global FFI and the event handlers, before they hand a page builder to runApp and show or hide
 * the window. The builder is kept, so a reload can build the page again in the same overlay. Pages
 * come from optional callbacks in the shared WindowPages, which are tested before use.
 */
#include "instance/window_instance.h"

#include "common/formatter/id_formatter.h"
#include "common/formatter/id_text_editing_controller.h"
#include "common/frame_core_calls.h"
#include "common/secret_masking.h"
#include "common/window_option_keys.h"
#include "desktop/pages/main_window_call_handler.h"
#include "instance/tab_framework.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "platform/link_channel.h"
#include "platform/multi_window_facility.h"
#include "platform/shift_key_listener.h"
#include "platform/window_border.h"
#include "platform/window_frame.h"
#include "utils/detached_task.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

namespace {

constexpr QSizeF kCmWindowSize{300, 490};
constexpr QSizeF kInstallPageSize{800, 600};

// Handed to the geometry object as a function, so each call reads the screens present at that
// moment.
QList<ScreenInfo> localScreens()
{
    QList<ScreenInfo> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
    return screens;
}

} // namespace

// Initialisation follows the declaration order in the class: the plan reads the stored arguments,
// the core is made from the plan, and the state takes the core's calls. Reordering those members
// would let one read another before it exists.
WindowInstance::WindowInstance(Shared shared, QStringList bootArgs, const CoreFactory& makeCore)
    : m_shared(shared), m_bootArgs(std::move(bootArgs)), m_plan(dispatchLaunchArgs(m_bootArgs)),
      m_core(makeCore(this, m_plan)), m_state(&m_core->calls(), [this](int windowId, bool fullscreen) {
          // A window the facility knows by its id is switched through the facility. For a negative
          // or unknown id the change goes to this instance's own window, and without one it is
          // dropped.
          if (windowId >= 0 && m_shared.facility.hasWindow(windowId))
              m_shared.facility.setFullscreen(windowId, fullscreen);
          else if (m_window)
              m_window->setFullScreen(fullscreen);
      })
{
    // A "multi_window" start owns only the window the facility made for its id.
    const bool multiWindow = m_bootArgs.value(0) == QLatin1String("multi_window");
    // windowId() falls back to the main window's id when the plan has none. The test below
    // therefore also asks for m_plan.windowId on a "multi_window" start; without that, a start
    // with no usable id would take over the main window's frame.
    const int id = windowId();
    if (multiWindow ? (m_plan.windowId && m_shared.facility.hasWindow(id))
                    : id == MultiWindowFacility::kMainWindowId) {
        m_frame = m_shared.facility.frame(id);
        m_window = std::make_unique<NativeWindowManager>(m_frame);
    }
    if (m_plan.windowId)
        m_state.windowId = *m_plan.windowId;
    // Not owned by the registry: the member outlives it.
    m_objects.put(
        std::shared_ptr<PixelbufferTextureRenderer>(&m_textureRenderer, [](PixelbufferTextureRenderer*) {}),
        {}, true);

    // The order of the next three objects is fixed: the manager takes a reference to the geometry,
    // and the link requests take one to the manager. m_window may be null here, when the start has
    // no frame.
    m_geometry = std::make_unique<WindowGeometry>(
        WindowGeometry::Collaborators{m_shared.facility, m_state, m_core->calls(), m_clock, m_window.get(),
                                      m_plan.windowId, localScreens, this});
    m_manager = std::make_unique<TavrixMultiWindowManager>(TavrixMultiWindowManager::Collaborators{
        m_shared.facility, m_core->calls(), *m_geometry, m_state, m_window.get(), m_plan.windowId,
        m_plan.windowType,
        [this](const QString& peerId) {
            return m_shared.pages.tabLabel ? m_shared.pages.tabLabel(*this, peerId) : peerId;
        },
        [this] { reloadCurrentWindow(); }, this});
    m_requests = std::make_unique<ConnectionRequests>(ConnectionRequests::Collaborators{
        *m_manager, m_core->calls(), m_plan.desktopType == DesktopType::main, this,
        [this](const QString& id) {
            // The connection page's controllers, while it exists.
            if (auto* ids = m_objects.tryFind<IDTextEditingController>())
                ids->setText(formatID(id));
            if (auto* field = m_objects.tryFind<TextEditingController>())
                field->setText(formatID(id));
        }});
    if (m_frame) {
        connect(m_frame, &WindowFrame::closeRequested, this, &WindowInstance::onCloseRequested);
        // The frame's own resize band follows the state (none in full screen or maximised).
        const QPointer<WindowFrame> frame(m_frame);
        // The listener holds a guarded pointer of its own, because the facility owns the frame and
        // may destroy it while the state can still notify.
        m_state.resizeEdgeSize.listen([frame](double size) {
            if (frame)
                frame->setResizeEdgeSize(size);
        });
    } else if (m_plan.kind == LaunchPlan::Kind::SubWindow) {
        m_plan.kind = LaunchPlan::Kind::NoWindow; // an id the facility never gave has no window
        m_plan.error = QStringLiteral("window id %1 was not made by this process").arg(id);
    }

    m_dialogServices = std::make_unique<InstanceDialogServices>(InstanceDialogServices::Collaborators{
        *m_core, [this] { return m_shared.pages.isDarkTheme && m_shared.pages.isDarkTheme(*this); },
        [this] { return m_plan.windowType == WindowType::PortForward; },
        [this]() -> ConnectionCloser* {
            return m_shared.pages.tabController ? m_shared.pages.tabController(*this) : nullptr;
        }});
    // The overlay is passed as a function because buildRoot makes it later; until then the
    // function returns null.
    const OverlayDialogManager::Environment dialogs{
        m_dialogServices.get(), [this] { return m_rootOverlay.data(); }, &m_backInterceptors};
    m_dialogManager = std::make_unique<OverlayDialogManager>(dialogs);
    m_sessionUi = std::make_unique<WindowSessionUi>(*m_dialogManager, dialogs, *m_dialogServices,
                                                    m_core->calls(), [this] { return m_rootOverlay.data(); });
    // A core "close" link: this window closes as through its close button.
    m_sessionUi->setCloseWindow([this] { m_window->close(); });
    m_sessionWindow = std::make_unique<FrameSessionWindow>(m_frame);
    // Mouse presses go to the child widget under the pointer, not to the frame, so the filter sits
    // on the whole application and eventFilter narrows it to this window.
    if (m_frame)
        qApp->installEventFilter(this);
}

WindowInstance::~WindowInstance()
{
    // Open dialogs complete while the services they use still exist.
    m_sessionUi->detachSessionDialogs();
    // Detaching comes before this reset because m_sessionUi was built on a reference to this
    // manager.
    m_dialogManager.reset();
    // The pages and dialogs in the frame read this instance's state and objects: they end first, also
    // where the frame outlives the instance (and also a replaced page still waiting to be deleted).
    if (m_frame) {
        // Direct children are enough, since each takes its own descendants with it. A recursive
        // list would still hold pointers to widgets already deleted through their parents.
        for (QWidget* child : m_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
    }
    // The tab bar has handed its pages back unparented; their tabs would delete them later, after
    // this instance, whose state they read as they go.
    if (auto* tabs = m_objects.tryFind<DesktopTabController>()) {
        // The pages are gathered before the first one is deleted, so the loop does not walk the
        // tab list while pages go. A page that disappears along with another leaves a null
        // pointer, which delete accepts.
        std::vector<QPointer<QWidget>> pages;
        for (const TabInfo& tab : tabs->state().tabs)
            pages.emplace_back(tab.page.widget());
        for (const QPointer<QWidget>& page : pages)
            delete page.data();
    }
}

WindowFrame* WindowInstance::frame() const
{
    return m_frame.data();
}

// Sees the events of the whole application, so the cheap type test comes first. False lets an
// event go on to its receiver; for a back-button press in this window the interceptors' answer
// decides whether it stops here.
bool WindowInstance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !m_frame)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // window() gives the top-level window of the widget, so a press in a dialog or popup that is a
    // window of its own is not taken as this window's back event.
    if (!widget || widget->window() != m_frame ||
        static_cast<QMouseEvent*>(event)->button() != Qt::BackButton)
        return false;
    return m_backInterceptors.dispatch();
}

// A plan without an id gets the main window's id, so the result alone does not prove that this is
// the main window. Where that matters, the code looks at m_plan.windowId or the plan's kind.
int WindowInstance::windowId() const
{
    return m_plan.windowId.value_or(MultiWindowFacility::kMainWindowId);
}

// In this mode the system title bar stays visible even if the page draws one: the window options
// do not hide it, and runMultiWindow switches it back on.
bool WindowInstance::useCompatibleUiMode() const
{
    return getWindowsTarget(m_core->windowsBuildNumber()) == WindowsTarget::w7;
}

bool WindowInstance::isWin10() const
{
    return getWindowsTarget(m_core->windowsBuildNumber()) == WindowsTarget::w10;
}

QCoro::Task<> WindowInstance::start()
{
    qInfo().noquote() << "launch args:" << maskArguments(m_bootArgs).join(QLatin1Char(' '));
    switch (m_plan.kind) {
    // The constructor turns a sub-window plan without a frame into NoWindow, so m_frame was found
    // for this case. The title bar is set before the first await, so the frame already has its
    // style while the core starts.
    case LaunchPlan::Kind::SubWindow:
        m_frame->setTitleBarHidden(pageDrawsTitleBar());
        co_await runMultiWindow(m_plan.params, m_plan.appType);
        break;
    case LaunchPlan::Kind::NoWindow:
        if (!m_plan.error.isEmpty())
            qWarning().noquote() << "multi_window start without a window:" << maskSecrets(m_plan.error);
        break;
    case LaunchPlan::Kind::ConnectionManager:
        qInfo().noquote() << "--cm started";
        m_window->ensureInitialized();
        co_await runConnectionManagerScreen();
        break;
    case LaunchPlan::Kind::InstallPage:
        co_await runInstallPage();
        break;
    case LaunchPlan::Kind::MainWindow:
        m_window->ensureInitialized();
        // With prevent-close on, the close button does not close the window by itself; the request
        // arrives in onCloseRequested, which can run the close sequence first.
        m_window->setPreventClose(true);
        co_await runMainApp();
        break;
    }
}

// The order counts: the global FFI and the event handlers both use the core, so its init is
// awaited first. The theme step comes last, when the registry already holds the global FFI.
QCoro::Task<> WindowInstance::initEnv(QString appType)
{
    co_await m_core->init(appType);
    initGlobalFFI();
    registerEventHandlers();
    if (m_shared.pages.updateSystemWindowTheme)
        m_shared.pages.updateSystemWindowTheme(*this);
}

// Hands out addresses of this instance's members, so whatever keeps a copy must end before the
// instance does. It reads the session UI, window and requests, which exist once the constructor is
// done.
SessionEnvironment WindowInstance::sessionEnvironment()
{
    SessionEnvironment environment;
    environment.platformFfi = m_core->platformFFI();
    environment.registry = &m_objects;
    environment.facility = &m_shared.facility;
    environment.windowId = windowId();
    environment.desktopType = m_plan.desktopType;
    environment.stateGlobal = &m_state;
    environment.ui = m_sessionUi.get();
    environment.lifetimeOwner = this;
    environment.clock = &m_clock;
    environment.windowManager = m_manager.get();
    environment.geometry = m_geometry.get();
    environment.window = m_sessionWindow.get();
    environment.rgbaRenderer = &m_textureRenderer;
    environment.gpuRenderer = &m_gpuTextureRenderer;
    // The global bundle's web requests; the global bundle itself is made before them.
    if (const FFI* global = m_objects.tryFind<FFI>())
        environment.http = global->httpService();
    environment.connectionRequests = m_requests.get();
    return environment;
}

void WindowInstance::initGlobalFFI()
{
    qInfo().noquote() << "_globalFFI init";
    // Owned by the registry, which ends first among the members: the FFI goes before what it uses.
    m_objects.put(FFI::createGlobal(sessionEnvironment(), m_clock), QString(), true);
    qInfo().noquote() << "_globalFFI init end";
}

void WindowInstance::registerEventHandlers()
{
    // The main window's settings apply themes and reload the other windows themselves.
    if (m_plan.desktopType != DesktopType::main) {
        m_core->registerEventHandler(
            QStringLiteral("theme"), QStringLiteral("theme"),
            [this](const nlohmann::ordered_json& event) -> QCoro::Task<> {
                // An event without "dark" is ignored. A value other than the strings "light" and
                // "dark" means the system's mode: {"dark":"light"} gives light, while
                // {"dark":true} is no string, becomes an empty text and gives system.
                const auto it = event.find("dark");
                if (it == event.end() || !m_shared.pages.changeDarkMode)
                    co_return;
                const QString dark =
                    it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
                const QString mode = dark == QLatin1String("light") || dark == QLatin1String("dark")
                                         ? dark
                                         : QStringLiteral("system");
                co_await m_shared.pages.changeDarkMode(*this, mode);
            });
        m_core->registerEventHandler(QStringLiteral("language"), QStringLiteral("language"),
                                     [this](const nlohmann::ordered_json&) -> QCoro::Task<> {
                                         m_manager->reloadAllWindows();
                                         co_return;
                                     });
    }
    m_core->registerEventHandler(QStringLiteral("native_ui"), QStringLiteral("native_ui"),
                                 [this](const nlohmann::ordered_json& event) -> QCoro::Task<> {
                                     if (m_shared.pages.nativeUiEvent)
                                         co_await m_shared.pages.nativeUiEvent(*this, event);
                                 });
}

// Despite the name, the title bar is hidden only if the page draws its own and the compatible mode
// is off. A frame is required when the page draws none, because the background then comes from the
// frame's palette.
WindowOptions WindowInstance::getHiddenTitleBarWindowOptions(std::optional<QSizeF> size, bool center,
                                                             bool alwaysOnTop) const
{
    WindowOptions options;
    options.size = size;
    options.center = center;
    options.alwaysOnTop = alwaysOnTop;
    // A page that draws its own frame paints over a transparent window; the bare frame keeps its colour.
    options.backgroundColor =
        pageDrawsTitleBar() ? QColor(Qt::transparent) : m_frame->palette().color(QPalette::Window);
    options.skipTaskbar = false;
    options.titleBarHidden = !useCompatibleUiMode() && pageDrawsTitleBar();
    return options;
}

// Looks at whether the page callback for this kind of window is filled, not at a built page, so it
// can be asked before runApp. A new window type needs a case here as well as a branch in
// runMultiWindow.
bool WindowInstance::pageDrawsTitleBar() const
{
    const WindowPages& pages = m_shared.pages;
    switch (m_plan.kind) {
    case LaunchPlan::Kind::MainWindow:
        // Only the tab page counts for the main window: with homePage alone the system title bar
        // stays.
        return bool(pages.mainTabPage);
    case LaunchPlan::Kind::ConnectionManager:
        return bool(pages.serverPage);
    case LaunchPlan::Kind::InstallPage:
        return bool(pages.installPage);
    case LaunchPlan::Kind::SubWindow:
        switch (m_plan.windowType.value_or(WindowType::Unknown)) {
        case WindowType::RemoteDesktop:
            return bool(pages.remoteScreen);
        case WindowType::FileTransfer:
            return bool(pages.fileTransferScreen);
        case WindowType::ViewCamera:
            return bool(pages.viewCameraScreen);
        case WindowType::PortForward:
            return bool(pages.portForwardScreen);
        case WindowType::Terminal:
            return bool(pages.terminalScreen);
        case WindowType::Main:
        case WindowType::Unknown:
            break;
        }
        break;
    case LaunchPlan::Kind::NoWindow:
        break;
    }
    return false;
}

void WindowInstance::runApp(QString title, std::function<QWidget*()> home)
{
    // The application title; the native title is set by the start functions and the manager.
    m_appTitle = std::move(title);
    // Stored even without a frame. Each later buildRoot calls it again, so whatever the builder
    // captures must stay valid for as long as this instance keeps it.
    m_rootBuilder = std::move(home);
    if (m_frame)
        buildRoot();
}

void WindowInstance::buildRoot()
{
    QWidget* page = m_rootBuilder ? m_rootBuilder() : nullptr;
    // The page lies at the bottom of the window's overlay, below dialogs and toasts; until the
    // kind's page exists the window shows only its frame.
    if (!m_rootOverlay) {
        // Made on the first build and then reused, so a reload swaps only the page at its base.
        // The frame owns the overlay; if the frame deletes it, the guarded pointer turns null and
        // the next build makes a new one.
        m_rootOverlay = new Overlay;
        m_rootOverlay->setObjectName(QStringLiteral("rootOverlay"));
        m_frame->setContent(m_rootOverlay);
    }
    // A missing page is replaced by an empty widget, so the overlay always receives a base and a
    // reload cannot leave the old page in place.
    m_rootOverlay->setBase(page ? page : new QWidget);
}

void WindowInstance::reloadCurrentWindow()
{
    if (!m_frame) {
        qInfo().noquote() << "reloadCurrentWindow: this window has no navigator context";
        return;
    }
    qInfo().noquote() << QStringLiteral("=====Global State Rebuild (win-%1)=====")
                             .arg(m_plan.windowId ? QString::number(*m_plan.windowId)
                                                  : QStringLiteral("main"));
    // The theme step runs before the rebuild, so the new page is made after the window theme is up
    // to date.
    if (m_shared.pages.updateSystemWindowTheme)
        m_shared.pages.updateSystemWindowTheme(*this);
    buildRoot();
}

QCoro::Task<> WindowInstance::runMainApp()
{
    FrameCoreCalls& core = m_core->calls();
    co_await initEnv(QStringLiteral("main"));
    m_state.updateUrl.set(QString()); // checkUpdate
    co_await core.checkConnectStatus();
    if (m_shared.pages.startService)
        m_shared.pages.startService(*this);
    // Neither plugin call is awaited, so slow plugin work does not hold back the window.
    runDetached(core.pluginSyncUi(QStringLiteral("main")), QStringLiteral("pluginSyncUi failed:"));
    runDetached(core.pluginListReload(), QStringLiteral("pluginListReload failed:"));
    if (m_shared.pages.loadAddressBookCaches)
        co_await m_shared.pages.loadAddressBookCaches(*this);
    if (m_shared.pages.refreshCurrentUser)
        m_shared.pages.refreshCurrentUser(*this);

    runApp(core.appName(), [this]() -> QWidget* {
        const WindowPages& pages = m_shared.pages;
        // Choice of page: the tab page, else the plain home page, else an empty widget. This and
        // the dark flag are read inside the builder, so a reload picks up the values of that
        // moment.
        QWidget* page = pages.mainTabPage ? pages.mainTabPage(*this)
                        : pages.homePage  ? pages.homePage(*this)
                                          : nullptr;
        return workaroundWindowBorder(isWin10(), pages.isDarkTheme && pages.isDarkTheme(*this), m_state,
                                      page ? page : new QWidget);
    });
    if (m_shared.pages.setShiftDown) {
        new ShiftKeyListener(
            m_frame, [this](bool down) { m_shared.pages.setShiftDown(*this, down); }, this);
    }
    // The home page takes these over when it starts; without one the frame's own handler answers.
    startMainWindowServices(defaultMainWindowHandler());

    const bool alwaysOnTop =
        core.getBuildinOption(QString::fromLatin1(WindowOptionKey::kMainWindowAlwaysOnTop)) ==
        QLatin1String("Y");
    m_window->waitUntilReadyToShow(getHiddenTitleBarWindowOptions(std::nullopt, false, alwaysOnTop));
    co_await m_geometry->restoreWindowPosition(WindowType::Main);
    const std::optional<QString> initialLink = m_shared.links ? m_shared.links->initialLink() : std::nullopt;
    // The link the program was started with has the first go. The start arguments are tried as a
    // link only if it was not handled, so one start does not act on both.
    bool handled = co_await m_requests->initUniLinks(initialLink);
    qInfo().noquote() << "handled by uni links:" << (handled ? "true" : "false");
    if (!handled)
        handled = m_requests->handleUriLink(m_bootArgs);
    // A link that only asks for the program has shown this window already; it stays shown.
    const bool broughtToFront = m_manager->activeWindowIds().count(MultiWindowFacility::kMainWindowId) > 0;
    // Three outcomes: a handled link with the main window not active hides it; a handled link that
    // has already activated it changes nothing; with no handled link the window is shown, focused
    // and registered as active.
    if (handled && !broughtToFront) {
        m_window->hide();
    } else if (!handled) {
        m_window->show();
        m_window->focus();
        runDetached(m_manager->registerActiveWindow(MultiWindowFacility::kMainWindowId),
                    QStringLiteral("Failed to register the main window:"));
    }
    // Set for a hidden window too, so that a later show displays it fully opaque.
    m_window->setOpacity(1);
    m_window->setTitle(getWindowName(m_plan.windowType));
    if (!core.isIncomingOnly())
        m_window->setResizable(true);
}

QCoro::Task<> WindowInstance::runMultiWindow(nlohmann::ordered_json params, QString appType)
{
    co_await initEnv(appType);
    const QString title = getWindowName(m_plan.windowType);
    m_window->setPreventClose(true);

    const WindowPages& pages = m_shared.pages;
    WindowPages::Screen screen;
    if (appType == QLatin1String("remote")) {
        if (pages.loadDraggablePositions)
            pages.loadDraggablePositions(*this);
        screen = pages.remoteScreen;
    } else if (appType == QLatin1String("file transfer")) {
        screen = pages.fileTransferScreen;
    } else if (appType == QLatin1String("view camera")) {
        if (pages.loadDraggablePositions)
            pages.loadDraggablePositions(*this);
        screen = pages.viewCameraScreen;
    } else if (appType == QLatin1String("port forward")) {
        screen = pages.portForwardScreen;
    } else if (appType == QLatin1String("terminal")) {
        screen = pages.terminalScreen;
    } else {
        // This ends the event loop of the whole program, not just this window. exit() returns at
        // once, so the co_return is needed to keep the coroutine from building a page for an
        // unknown type.
        QCoreApplication::exit(0);
        co_return;
    }
    // Screen and parameters are captured by copy: m_rootBuilder keeps this lambda for reloads,
    // long after the coroutine and its locals have ended.
    runApp(title, [this, screen, params]() -> QWidget* { return screen ? screen(*this, params) : nullptr; });
    // start() may have hidden the title bar because the page draws one; the compatible mode needs
    // it back.
    if (useCompatibleUiMode())
        m_frame->setTitleBarHidden(false);

    const WindowType kind = m_plan.windowType.value_or(WindowType::Unknown);
    const int id = windowId();
    if (kind == WindowType::RemoteDesktop || kind == WindowType::ViewCamera) {
        // Parameters that carry a screen rectangle take precedence, so the stored position is not
        // restored over them.
        if (!parseParamScreenRect(params)) {
            // The display counts only as a JSON integer: {"id":"12","display":1} restores for peer
            // "12" and display 1, while "display":"1" leaves the display unset. A missing or
            // non-string id becomes an empty peer id.
            std::optional<int> display;
            if (const auto it = params.find("display"); it != params.end() && it->is_number_integer())
                display = it->get<int>();
            const auto peer = params.find("id");
            const QString peerId = peer != params.end() && peer->is_string()
                                       ? QString::fromStdString(peer->get<std::string>())
                                       : QString();
            co_await m_geometry->restoreWindowPosition(kind, id, peerId, display);
        }
    } else {
        co_await m_geometry->restoreWindowPosition(kind, id);
    }
    // Shown only after the position has been restored, so the window does not appear in one place
    // and then jump to another.
    m_window->show();
}

QCoro::Task<> WindowInstance::runConnectionManagerScreen()
{
    FrameCoreCalls& core = m_core->calls();
    co_await initEnv(QStringLiteral("cm"));
    runApp(QString(), [this]() -> QWidget* {
        return m_shared.pages.serverPage ? m_shared.pages.serverPage(*this) : nullptr;
    });
    // Only the exact text "true" switches a flag on; another or an empty answer counts as off.
    // Either flag alone is enough to start the window hidden.
    const bool hide =
        co_await core.cmGetConfig(QString::fromLatin1(WindowOptionKey::kHideCm)) == QLatin1String("true");
    const bool backgroundTerminal =
        co_await core.cmGetConfig(QString::fromLatin1(WindowOptionKey::kBackgroundTerminal)) ==
        QLatin1String("true");
    if (m_shared.pages.setCmServiceFlags)
        m_shared.pages.setCmServiceFlags(*this, hide, backgroundTerminal);
    if (hide || backgroundTerminal)
        co_await hideCmWindow(true);
    else
        co_await showCmWindow(true);
    m_window->setResizable(false);
    if (m_shared.links)
        m_linkSubscription = m_requests->listenUniLinks(*m_shared.links, this, false);
}

// The start-up call prepares the window and marks it ready; a later call before that does nothing.
// Opacity serves as the mark for shown (1) and hidden (0), which is how this method and
// hideCmWindow recognise a repeated call.
QCoro::Task<> WindowInstance::showCmWindow(bool isStartup)
{
    NativeWindowManager& window = *m_window;
    if (isStartup) {
        window.waitUntilReadyToShow(getHiddenTitleBarWindowOptions(kCmWindowSize, false, true));
        m_core->calls().hideDock();
        window.show();
        window.focus();
        window.setOpacity(1);
        window.setAlignment(kCmWindowSize, WindowAlignment::center);
        m_cmWindowReady = true;
        co_return;
    }
    // After a hidden start the window is ready with opacity 0, so the first later call passes this
    // test and shows it; a second call finds opacity 1 and returns.
    if (!m_cmWindowReady || window.opacity() == 1.0)
        co_return;
    window.setOpacity(1);
    window.focus();
    window.minimize();
    window.setAlignment(kCmWindowSize, WindowAlignment::center);
    co_await m_manager->windowOnTop(std::nullopt);
}

QCoro::Task<> WindowInstance::hideCmWindow(bool isStartup)
{
    NativeWindowManager& window = *m_window;
    if (isStartup) {
        // Made transparent before the window is prepared, so nothing flashes up on the screen
        // before it is minimised and hidden.
        window.setOpacity(0);
        window.waitUntilReadyToShow(getHiddenTitleBarWindowOptions(kCmWindowSize));
        m_core->calls().hideDock();
        window.minimize();
        window.hide();
        // Also set after a hidden start, since showCmWindow would otherwise refuse to bring the
        // window up later.
        m_cmWindowReady = true;
        co_return;
    }
    if (!m_cmWindowReady || window.opacity() == 0.0)
        co_return;
    window.setOpacity(0);
    m_core->calls().hideDock();
    window.minimize();
    window.hide();
}

QCoro::Task<> WindowInstance::runInstallPage()
{
    m_window->ensureInitialized();
    // The core is started with the same application type as for the main window; the page and
    // title bar still follow the plan's InstallPage kind.
    co_await initEnv(QStringLiteral("main"));
    runApp(QString(), [this]() -> QWidget* {
        return m_shared.pages.installPage ? m_shared.pages.installPage(*this) : nullptr;
    });
    m_window->waitUntilReadyToShow(getHiddenTitleBarWindowOptions(kInstallPageSize, true));
    m_window->show();
    m_window->focus();
    m_window->setOpacity(1);
    m_window->center();
}

void WindowInstance::setMethodHandler(MethodHandler handler)
{
    m_shared.facility.setMethodHandler(windowId(), std::move(handler));
}

// May be called again: the handler is passed on each time, so a page can replace the default one.
// The listener and the link subscription are made only once, because a second set would answer the
// same change or link twice.
void WindowInstance::startMainWindowServices(MethodHandler handler)
{
    setMethodHandler(std::move(handler));
    if (m_mainServicesStarted)
        return;
    m_mainServicesStarted = true;
    m_manager->addActiveWindowListener([this]() { return m_manager->onActiveWindowChanged(); });
    if (m_shared.links)
        m_linkSubscription = m_requests->listenUniLinks(*m_shared.links, this);
}

// A hook is set only if its page callback exists, so a missing callback shows as an empty hook
// instead of failing when called. The hooks capture this instance, so the handler must not be
// called after it has ended.
WindowContext::MethodHandler WindowInstance::defaultMainWindowHandler()
{
    const WindowPages& pages = m_shared.pages;
    MainWindowCallHandler::Hooks hooks;
    if (pages.refreshCurrentUser)
        hooks.refreshCurrentUser = [this] { m_shared.pages.refreshCurrentUser(*this); };
    if (pages.bumpMouse)
        hooks.bumpMouse = [this](int dx, int dy) { return m_shared.pages.bumpMouse(*this, dx, dy); };
    // Shared ownership lets the returned lambda be copied: the copies use one handler, which lives
    // until the last of them goes.
    auto handler = std::make_shared<MainWindowCallHandler>(*this, std::move(hooks));
    return [handler](QString method, WindowCallValue argument, int from) {
        return handler->handle(std::move(method), std::move(argument), from);
    };
}

// A connection manager without a server page has nobody else to finish the close, so it takes the
// same path as the other windows.
void WindowInstance::onCloseRequested()
{
    // The connection manager's page ends its connections before the window closes.
    if (m_plan.kind == LaunchPlan::Kind::ConnectionManager && m_shared.pages.serverPage)
        return;
    requestWindowClose(*this);
}

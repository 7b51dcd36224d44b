// One window of the program with everything that is instance-wide for it.
#pragma once

#include "common/object_registry.h"
#include "common/state_global.h"
#include "common/window_pages.h"
#include "common/window_types.h"
#include "instance/frame_session_window.h"
#include "instance/launch_dispatch.h"
#include "models/session_environment.h"
#include "platform/back_interceptors.h"
#include "platform/gpu_texture_renderer.h"
#include "platform/native_window_manager.h"
#include "platform/overlay.h"
#include "platform/pixelbuffer_texture_renderer.h"
#include "platform/window_call_value.h"
#include "utils/connection_requests.h"
#include "utils/deferred_runner.h"
#include "utils/instance_core.h"
#include "utils/instance_dialog_services.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"
#include "utils/window_geometry.h"
#include "widgets/hard_drive_icon.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/window_session_ui.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class LinkChannel;
class MultiWindowFacility;
class WindowFrame;

// Made by the window process for one start of the program's arguments: the main window, a
// sub-window ("multi_window", id, JSON), the connection manager or the install page. Owns its
// core access, state, manager, geometry and link handling; its frame belongs to the facility.
// Lives on the GUI thread until its window closes for real. No instance touches another's
// objects: everything between windows goes through the facility's method calls.
class WindowInstance : public QObject, public WindowContext {
    Q_OBJECT
public:
    struct Shared {
        MultiWindowFacility& facility;
        LinkChannel* links = nullptr; // not owned; null where links are not delivered
        const WindowPages& pages;
    };

    // Makes the instance's core access for its context object and launch plan.
    using CoreFactory =
        std::function<std::unique_ptr<InstanceCore>(QObject* context, const LaunchPlan& plan)>;

    WindowInstance(Shared shared, QStringList bootArgs, const CoreFactory& makeCore);
    ~WindowInstance() override;

    // main(args): picks the start function from the arguments and starts it. Throws what the
    // awaited start steps throw (such as a core library that cannot be opened).
    QCoro::Task<> start();

    const QStringList& bootArgs() const { return m_bootArgs; }
    const LaunchPlan& launchPlan() const { return m_plan; }
    std::optional<int> currentWindowId() const { return m_plan.windowId; }
    std::optional<WindowType> currentWindowType() const override { return m_plan.windowType; }
    std::optional<DesktopType> currentDesktopType() const { return m_plan.desktopType; }
    // The facility's id of this instance's window (0 outside sub-windows).
    int windowId() const override;
    bool cmWindowReady() const { return m_cmWindowReady; }
    bool useCompatibleUiMode() const;
    bool isWin10() const;

    QObject* lifetimeOwner() override { return this; }
    InstanceCore& core() override { return *m_core; }
    StateGlobal& stateGlobal() override { return m_state; }
    TavrixMultiWindowManager& tavrixWinManager() override { return *m_manager; }
    WindowGeometry& geometry() override { return *m_geometry; }
    ConnectionRequests& connectionRequests() override { return *m_requests; }
    NativeWindowManager& windowManager() override { return *m_window; }
    MultiWindowFacility& facility() override { return m_shared.facility; }
    WindowFrame* frame() const;
    DeferredRunner& clock() { return m_clock; }
    // The window's pixel-buffer texture renderer (also in `objects()` under its type), for the painter.
    PixelbufferTextureRenderer& textureRenderer() { return m_textureRenderer; }
    QString appTitle() const override { return m_appTitle; }
    const WindowPages& pages() const { return m_shared.pages; }
    ObjectRegistry& objects() override { return m_objects; }
    // The global FFI's dialog manager; its dialogs go into the window's own overlay.
    OverlayDialogManager& dialogManager() override { return *m_dialogManager; }
    DialogServices& dialogServices() override { return *m_dialogServices; }
    // The overlay of the window's root page (the toasts' and the dialogs' fallback); null until
    // the first page is shown or in a window without a frame.
    Overlay* rootOverlay() const override { return m_rootOverlay; }
    BackInterceptors& backInterceptors() override { return m_backInterceptors; }
    // iconHardDrive, decoded once per window.
    HardDriveIcon& hardDriveIcon() override { return m_hardDriveIcon; }
    // What every session bundle of this window is made with; the global FFI's environment is this.
    SessionEnvironment sessionEnvironment();
    // The sessions' dialogs, toasts and file picker (a test gives its own picker).
    WindowSessionUi& sessionUi() { return *m_sessionUi; }

    QCoro::Task<> initEnv(QString appType);
    QCoro::Task<> runMainApp();
    QCoro::Task<> runMultiWindow(nlohmann::ordered_json params, QString appType);
    QCoro::Task<> runConnectionManagerScreen();
    QCoro::Task<> runInstallPage();

    // True when this window's root page draws its own title bar (the tab framework's); until such a
    // page exists the system title bar stays, so the bare frame can be moved and closed.
    bool pageDrawsTitleBar() const;
    WindowOptions getHiddenTitleBarWindowOptions(std::optional<QSizeF> size = std::nullopt,
                                                 bool center = false, bool alwaysOnTop = false) const;
    QCoro::Task<> showCmWindow(bool isStartup = false);
    QCoro::Task<> hideCmWindow(bool isStartup = false);
    void setResizable(bool resizable) { m_window->setResizable(resizable); }

    void startMainWindowServices(MethodHandler handler) override;
    void setMethodHandler(MethodHandler handler) override;
    void reloadCurrentWindow() override;
    // Closing from the window's close button while prevent-close is on.
    void onCloseRequested();

protected:
    // The mouse's back button over this window is the system's back event.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initGlobalFFI();
    void registerEventHandlers();
    MethodHandler defaultMainWindowHandler();
    void runApp(QString title, std::function<QWidget*()> home);
    void buildRoot();

    Shared m_shared;
    QStringList m_bootArgs;
    LaunchPlan m_plan;
    std::unique_ptr<InstanceCore> m_core;
    QPointer<WindowFrame> m_frame; // owned by the facility
    std::unique_ptr<NativeWindowManager> m_window;
    QtDeferredRunner m_clock;
    StateGlobal m_state;
    std::unique_ptr<WindowGeometry> m_geometry;
    std::unique_ptr<TavrixMultiWindowManager> m_manager;
    std::unique_ptr<ConnectionRequests> m_requests;
    std::function<QWidget*()> m_rootBuilder;
    QString m_appTitle;
    QMetaObject::Connection m_linkSubscription;
    bool m_cmWindowReady = false;
    bool m_mainServicesStarted = false;
    BackInterceptors m_backInterceptors;
    HardDriveIcon m_hardDriveIcon;
    std::unique_ptr<InstanceDialogServices> m_dialogServices;
    QPointer<Overlay> m_rootOverlay; // owned by the frame
    std::unique_ptr<OverlayDialogManager> m_dialogManager;
    std::unique_ptr<WindowSessionUi> m_sessionUi;
    std::unique_ptr<FrameSessionWindow> m_sessionWindow;
    // Before the registry: the sessions' textures are closed while their bundles end.
    PixelbufferTextureRenderer m_textureRenderer;
    GpuTextureRenderer m_gpuTextureRenderer;
    // Last: its objects (the global FFI among them) may use everything above while they end.
    ObjectRegistry m_objects;
};

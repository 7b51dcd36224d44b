/*
 * Runs the connection-manager window on top of the global FFI bundle and its server model.
 * Building the page creates the window's parts once, gives the model control of the window and a
 * builder for its cards, and takes over the close request. A close then first ends the connections
 * and the bundle, and only afterwards closes the window. The two other seams pass flags and the
 * service start to the same model, and do nothing while no bundle is registered.
 */
#include "instance/server_window.h"

#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/window_pages.h"
#include "desktop/pages/server_page.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "models/cm_core_calls.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/server_model.h"
#include "platform/window_border.h"
#include "utils/detached_task.h"

#include <QDateTime>

namespace {

// The connection-manager window as its model and pages drive it.
class CmWindow final : public CmWindowControl {
public:
    explicit CmWindow(WindowInstance& window) : m_window(window) {}

    QCoro::Task<> showCmWindow() override { co_await m_window.showCmWindow(); }
    QCoro::Task<> hideCmWindow() override { co_await m_window.hideCmWindow(); }
    QCoro::Task<> bringToFront() override
    {
        // A window hidden as transparent comes forward visible (an incoming voice call under "hide_cm").
        m_window.windowManager().setOpacity(1);
        co_await m_window.tavrixWinManager().windowOnTop(std::nullopt);
    }
    void minimize() override { m_window.windowManager().minimize(); }
    void closeForReal() override { m_window.windowManager().close(); }

private:
    WindowInstance& m_window;
};

// Everything the model and the pages need from this window, held together in its object registry.
// `control` must stay declared before `services`, because the services are initialised with it.
struct CmWindowParts {
    CmWindowParts(WindowInstance& window, FFI& ffi, CmCoreCalls& core)
        : control(window), services{ffi.serverModel(),
                                    core,
                                    control,
                                    window.windowManager(),
                                    window.clock(),
                                    window.dialogServices(),
                                    tabServices(window),
                                    window.dialogManager(),
                                    ffi.sessionId(),
                                    window.core().platformFFI(),
                                    &window,
                                    [] { return QDateTime::currentMSecsSinceEpoch(); },
                                    [&window](const QString& peerId) {
                                        // A window without a label seam shows the bare peer id.
                                        return window.pages().tabLabel
                                                   ? window.pages().tabLabel(window, peerId)
                                                   : peerId;
                                    }}
    {
    }
    CmWindow control;
    CmPageServices services;
    // Set once the close request is connected, so building the page again does not connect it a
    // second time and run the shutdown twice.
    bool closeHooked = false;
};

// The global bundle's; null before the core is loaded.
FFI* globalFfi(WindowInstance& window)
{
    return window.objects().tryFind<FFI>();
}

// Ends every connection and the global bundle at once, then closes the window for real.
QCoro::Task<> closeConnectionManager(WindowInstance& window, std::shared_ptr<FFI> ffi)
{
    // The window can go away while the two tasks are awaited, so the guard is checked before it is
    // touched again. The bundle itself is held by the shared_ptr parameter until the coroutine
    // ends.
    LifetimeGuard guard(&window);
    // Both tasks are created before either is awaited. If one throws, the lines below are skipped
    // and the window keeps its close prevention.
    auto closing = ffi->serverModel().closeAll();
    auto closed = ffi->close();
    co_await closing;
    co_await closed;
    guard.check();
    // serverPage turned close prevention on, so it has to be lifted before close() can take
    // effect.
    window.windowManager().setPreventClose(false);
    window.windowManager().close();
}

// Finds the parts or makes them. Null means that the bundle or its connection-manager calls are
// not there yet; nothing is stored in that case, so a later call can still succeed.
CmWindowParts* cmParts(WindowInstance& window)
{
    if (auto* parts = window.objects().tryFind<CmWindowParts>())
        return parts;
    FFI* ffi = globalFfi(window);
    CmCoreCalls* core = ffi ? ffi->cmCoreCalls() : nullptr;
    if (!core)
        return nullptr;
    auto parts = std::make_shared<CmWindowParts>(window, *ffi, *core);
    return &window.objects().put(std::move(parts), {}, true);
}

} // namespace

// Only looks the services up and never makes them, unlike cmParts.
CmPageServices* cmPageServices(WindowInstance& window)
{
    auto* parts = window.objects().tryFind<CmWindowParts>();
    return parts ? &parts->services : nullptr;
}

void installServerPage(WindowPages& pages)
{
    pages.serverPage = [](WindowContext& context) -> QWidget* {
        auto& window = dynamic_cast<WindowInstance&>(context);
        CmWindowParts* parts = cmParts(window);
        if (!parts)
            return nullptr;
        const std::shared_ptr<FFI> ffi = window.objects().findShared<FFI>();
        ServerModel& model = ffi->serverModel();
        // The model gets the address of the control, and the card builder below that of the
        // services. Both lie inside the registered CmWindowParts, so the parts must stay
        // registered while the model uses them.
        model.setWindowControl(&parts->control);
        CmPageServices* services = &parts->services;
        model.setCardBuilder([services](const std::shared_ptr<Client>& client) {
            return buildConnectionCard(*services, client);
        });
        ffi->ffiModel().updateEventListener(ffi->sessionId(), QString());
        // Registers the model's own tab controller, so code that looks one up in this window works
        // on the same tabs as the model. One that is already registered is kept.
        if (!window.objects().isRegistered<DesktopTabController>())
            window.objects().put(model.sharedTabController(), {}, true);
        if (!parts->closeHooked) {
            parts->closeHooked = true;
            // Closing ends the connections and the bundle first.
            window.windowManager().setPreventClose(true);
            if (WindowFrame* frame = window.frame()) {
                // Held weakly, so the signal connection does not keep the bundle alive by itself.
                const std::weak_ptr<FFI> weak = ffi;
                QObject::connect(frame, &WindowFrame::closeRequested, &window, [&window, weak] {
                    if (const auto global = weak.lock())
                        runDetached(closeConnectionManager(window, global),
                                    QStringLiteral("Failed to close the connection manager:"));
                });
            }
        }
        const bool dark = window.pages().isDarkTheme && window.pages().isDarkTheme(window);
        return workaroundWindowBorder(window.isWin10(), dark, window.stateGlobal(),
                                      new DesktopServerPage(*services));
    };
    pages.setCmServiceFlags = [](WindowContext& context, bool hide, bool backgroundTerminal) {
        auto& window = dynamic_cast<WindowInstance&>(context);
        if (FFI* ffi = globalFfi(window)) {
            ffi->serverModel().setHideCm(hide);
            ffi->serverModel().setBackgroundTerminalAllowed(backgroundTerminal);
        }
    };
    pages.startService = [](WindowContext& context) {
        auto& window = dynamic_cast<WindowInstance&>(context);
        // Needs the connection-manager calls as well as the bundle. The start runs detached, so
        // the seam returns without waiting for it and a failure is logged.
        if (FFI* ffi = globalFfi(window); ffi && ffi->cmCoreCalls())
            runDetached(ffi->serverModel().startService(), QStringLiteral("startService failed:"));
    };
}

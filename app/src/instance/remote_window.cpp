/*
 * Builds the remote-desktop screen of a window and wraps it in the window border. Its services are
 * made on first use and kept in the window's object registry, so later screens in the same window
 * share one tab service set, one wakelock manager and one close-note check.
 */
#include "instance/remote_window.h"

#include "common/object_registry.h"
#include "common/window_pages.h"
#include "desktop/pages/connection_tab_page_state.h"
#include "desktop/pages/remote_window_services.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "platform/window_border.h"
#include "widgets/audit_dialog.h"

namespace {

RemoteWindowServices& remoteServices(WindowInstance& window)
{
    if (auto* services = window.objects().tryFind<RemoteWindowServices>())
        return *services;
    // The note of the tab's session, found by peer id; the window's tab state holds the controller.
    auto noteCancelled = [&window](QString peerId) -> QCoro::Task<bool> {
        // The tab state is looked up on each call, so the services can be made before the tab page
        // exists. Without a state or controller no dialog can be shown, and the close counts as
        // not cancelled.
        auto* tabs = window.objects().tryFind<ConnectionTabPageState>();
        if (!tabs || !tabs->controller())
            co_return false;
        co_return co_await desktopTryShowTabAuditDialogCloseCancelled(std::move(peerId), *tabs->controller(),
                                                                      window.objects());
    };
    return window.objects().put(std::make_shared<RemoteWindowServices>(RemoteWindowServices{
                                    window, tabServices(window), wakelockManager(window), noteCancelled, {}}),
                                {}, true);
}

} // namespace

void installRemoteWindow(WindowPages& pages)
{
    pages.remoteScreen = [](WindowContext& context, const nlohmann::ordered_json& params) -> QWidget* {
        auto& window = dynamic_cast<WindowInstance&>(context);
        RemoteWindowServices& services = remoteServices(window);
        const bool dark = window.pages().isDarkTheme && window.pages().isDarkTheme(window);
        return workaroundWindowBorder(window.isWin10(), dark, window.stateGlobal(),
                                      new DesktopRemoteScreen(services, params));
    };
}

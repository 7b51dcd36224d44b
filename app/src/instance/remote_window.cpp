#include "instance/remote_window.h"

#include "common/object_registry.h"
#include "common/window_pages.h"
#include "desktop/pages/remote_window_services.h"
#include "desktop/screen/desktop_remote_screen.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "platform/window_border.h"

namespace {

RemoteWindowServices& remoteServices(WindowInstance& window)
{
    if (auto* services = window.objects().tryFind<RemoteWindowServices>())
        return *services;
    return window.objects().put(std::make_shared<RemoteWindowServices>(RemoteWindowServices{
                                    window, tabServices(window), wakelockManager(window), {}, {}}),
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

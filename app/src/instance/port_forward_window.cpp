/*
 * Fills the port-forward seam with a factory that builds the screen from the window's shared tab
 * services and the given parameters, then wraps it in the window border.
 */
#include "instance/port_forward_window.h"

#include "common/window_pages.h"
#include "desktop/screen/desktop_port_forward_screen.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "platform/window_border.h"

void installPortForwardWindow(WindowPages& pages)
{
    pages.portForwardScreen = [](WindowContext& context, const nlohmann::ordered_json& params) -> QWidget* {
        auto& window = dynamic_cast<WindowInstance&>(context);
        // The theme seam is optional; while it is unset, the window counts as light.
        const bool dark = window.pages().isDarkTheme && window.pages().isDarkTheme(window);
        return workaroundWindowBorder(
            window.isWin10(), dark, window.stateGlobal(),
            new DesktopPortForwardScreen(window, tabServices(window), params, dark));
    };
}

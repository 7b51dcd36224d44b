/*
 * Gives a window its terminal page: the installed callback finds or creates the terminal services
 * in the window's object registry, then builds the screen on them inside the border workaround.
 * Later builds of the page, as after a reload, find the same services again.
 */
#include "instance/terminal_window.h"

#include "common/object_registry.h"
#include "common/window_pages.h"
#include "desktop/pages/terminal_window_services.h"
#include "desktop/screen/desktop_terminal_screen.h"
#include "instance/tab_framework.h"
#include "instance/window_instance.h"
#include "platform/window_border.h"

namespace {

TerminalWindowServices& terminalServices(WindowInstance& window)
{
    if (auto* services = window.objects().tryFind<TerminalWindowServices>())
        return *services;
    // No end-of-connection note yet: every close goes ahead.
    return window.objects().put(
        std::make_shared<TerminalWindowServices>(TerminalWindowServices{window, tabServices(window), {}}), {},
        true);
}

} // namespace

void installTerminalWindow(WindowPages& pages)
{
    pages.terminalScreen = [](WindowContext& context, const nlohmann::ordered_json& params) -> QWidget* {
        // The context must be a WindowInstance; for another kind this reference cast throws
        // std::bad_cast.
        auto& window = dynamic_cast<WindowInstance&>(context);
        TerminalWindowServices& services = terminalServices(window);
        const bool dark = window.pages().isDarkTheme && window.pages().isDarkTheme(window);
        return workaroundWindowBorder(window.isWin10(), dark, window.stateGlobal(),
                                      new DesktopTerminalScreen(services, params));
    };
}

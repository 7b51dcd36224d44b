/*
 * Builds an icon button whose click starts a detached coroutine that asks the main window, through
 * the multi-window manager, to come to the front.
 */
#include "desktop/widgets/add_button.h"

#include "common/tabbar_glyphs.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "utils/detached_task.h"
#include "utils/tavrix_multi_window_manager.h"

namespace {

QCoro::Task<> bringMainWindowToFront(TavrixMultiWindowManager& manager)
{
    co_await manager.call(WindowType::Main, QStringLiteral("main_window_on_top"), QString());
}

} // namespace

ActionIcon* makeAddButton(DesktopTabServices& services, QWidget* parent)
{
    // The click handler keeps this pointer and nothing else of the services, so the manager has to
    // outlive the button.
    TavrixMultiWindowManager* manager = &services.manager;
    return new ActionIcon({services.translate(QStringLiteral("New Connection")),
                           tabbarGlyphAsset(tabbar_glyph::kAdd),
                           [manager] {
                               // The click handler is a plain function and cannot await the
                               // coroutine.
                               runDetached(bringMainWindowToFront(*manager),
                                           QStringLiteral("Failed to bring the main window to the front:"));
                           },
                           {},
                           false,
                           12,
                           27},
                          services.theme, parent);
}

/*
 * Prepares the window's input source and then builds the connection tab page that fills the
 * window. The preparation is optional: without a platform bridge it is skipped, and an exception
 * from it is logged while the window still opens.
 */
#include "desktop/screen/desktop_remote_screen.h"

#include "common/object_registry.h"
#include "common/state_global.h"
#include "core/platform_ffi.h"
#include "desktop/pages/remote_tab_page.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "utils/instance_core.h"
#include "utils/window_context.h"

#include <QDebug>
#include <QVBoxLayout>

DesktopRemoteScreen::DesktopRemoteScreen(RemoteWindowServices& services, const nlohmann::ordered_json& params,
                                         QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopRemoteScreen"));
    WindowContext& window = services.window;
    if (PlatformFFI* platform = window.core().platformFFI()) {
        try {
            platform->ffiBind().mainInitInputSource();
        } catch (const std::exception& error) {
            qWarning().noquote() << "mainInitInputSource failed:" << error.what();
        }
    }
    // Comes after the bridge call above and before the tab page is built; it also runs when that
    // call failed.
    window.stateGlobal().getInputSource(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_page = new ConnectionTabPage(services, params, this);
    column->addWidget(m_page);
}

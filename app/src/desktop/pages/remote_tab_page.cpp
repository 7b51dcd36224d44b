/*
 * Puts a remote-desktop window's tab bar together and joins it to state that lives longer than the
 * widget. Closing, tab labels and tab menus are passed on to the ConnectionTabPageState, while the
 * bar's tail is made from the window's own services. The state hears of the first showing last,
 * once the tab bar is in the layout.
 */
#include "desktop/pages/remote_tab_page.h"

#include "common/frame_core_calls.h"
#include "common/state_global.h"
#include "desktop/pages/connection_tab_page_state.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/add_button.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/relative_mouse_hint.h"
#include "models/desktop_tab_controller.h"
#include "utils/detached_task.h"
#include "utils/instance_core.h"
#include "utils/tavrix_multi_window_manager.h"
#include "utils/window_context.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The line under the selected peer tab.
constexpr QRgb kSelectedBorderColor = 0xFF0071FF;

} // namespace

ConnectionTabPage::ConnectionTabPage(RemoteWindowServices& services, const nlohmann::ordered_json& params,
                                     QWidget* parent)
    : QWidget(parent), m_state(ConnectionTabPageState::of(services, params))
{
    setObjectName(QStringLiteral("connectionTabPage"));
    // The callbacks below hold pointers to the window's state and services instead of `this`, so
    // none of them depends on the page, which goes away with each build of the view.
    ConnectionTabPageState* state = &m_state;
    DesktopTabOptions options;
    options.labelGetter = true;
    options.selectedBorderColor = QColor(kSelectedBorderColor);
    options.onWindowCloseButton = [state] { return state->handleWindowCloseButton(); };
    options.tabBuilder = [state](const QString& key, QWidget* icon, QWidget* label, TabThemeConf) {
        return state->tabLabel(key, icon, label);
    };
    options.tabMenuBuilder = [state](const QString& key) { return state->tabMenu(key); };
    DesktopTabServices* tabs = &services.tabs;
    WindowContext* window = &services.window;
    DesktopTabController* controller = m_state.controller().get();
    options.tail = [tabs, window, controller]() -> QWidget* {
        auto* tail = new QWidget;
        auto* row = new QHBoxLayout(tail);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new RelativeMouseModeHint(
            *controller, window->stateGlobal().relativeMouseModes,
            window->core().calls().translate(QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"))));
        row->addWidget(makeAddButton(*tabs));
        return tail;
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(services.tabs, m_state.controller(), std::move(options), this);
    column->addWidget(m_tab);
    // Comes after m_tab is set and laid out, so whatever the state does on this call finds the tab
    // bar in place.
    m_state.onFirstShown();
}

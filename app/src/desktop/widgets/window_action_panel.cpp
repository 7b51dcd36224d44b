/*
 * Builds a row of drop-down, optional tail and window buttons, and keeps it matched to the tabs
 * and the maximised state. The constructor makes the lasting widgets; refresh, called at its end
 * and on each controller or strip change, shows or hides the drop-down and replaces the maximise
 * button. The drop-down opens a menu made from the tabs the strip cannot show. The close button
 * runs a coroutine that may ask first, then closes the window.
 */
#include "desktop/widgets/window_action_panel.h"

#include "common/frame_core_calls.h"
#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "common/tabbar_glyphs.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/hidden_tab_menu.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/window_moves.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"
#include "platform/native_window_manager.h"
#include "utils/detached_task.h"
#include "widgets/popup_menu_window.h"

#include <QHBoxLayout>

namespace {

bool hasDropDown(DesktopTabType type)
{
    switch (type) {
    case DesktopTabType::remoteScreen:
    case DesktopTabType::fileTransfer:
    case DesktopTabType::viewCamera:
    case DesktopTabType::portForward:
    case DesktopTabType::cm:
        return true;
    case DesktopTabType::main:
    case DesktopTabType::terminal:
    case DesktopTabType::install:
        break;
    }
    return false;
}

} // namespace

WindowActionPanel::WindowActionPanel(DesktopTabServices& services, DesktopTabController& controller,
                                     TabStrip& strip, const DesktopTabOptions& options, QWidget* parent)
    : QWidget(parent), m_services(services), m_controller(controller), m_strip(&strip), m_options(options)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // The second callback stores the point that openDropDown later turns into the menu's position.
    m_dropDown = new ActionIcon({QString(), QStringLiteral("assets/icons/arrow_drop_down.svg"),
                                 [this] { openDropDown(); },
                                 [this](QPoint position) { m_dropDownPosition = position; }, false, 12, 27},
                                services.theme, this);
    m_row->addWidget(m_dropDown);
    // The tail factory may be unset or return null; the row then simply has no tail.
    if (options.tail) {
        if (QWidget* tail = options.tail())
            m_row->addWidget(tail);
    }
    // In compatible UI mode the minimise and close pointers stay null, and refresh makes no
    // maximise button either.
    if (!services.compatibleUiMode) {
        if (options.showMinimize) {
            m_minimize = new ActionIcon({services.translate(QStringLiteral("Minimize")),
                                         tabbarGlyphAsset(tabbar_glyph::kMinimize),
                                         [this] { m_services.window.minimize(); },
                                         {},
                                         false,
                                         12,
                                         27},
                                        services.theme, this);
            m_row->addWidget(m_minimize);
        }
        m_close = new ActionIcon(
            {services.translate(QStringLiteral("Close")),
             tabbarGlyphAsset(tabbar_glyph::kClose),
             [this] { runDetached(onCloseButton(), QStringLiteral("Failed to close the window:")); },
             {},
             true,
             12,
             27},
            services.theme, this);
        m_row->addWidget(m_close);
    }
    connect(&controller, &DesktopTabController::stateChanged, this, &WindowActionPanel::refresh);
    connect(&strip, &TabStrip::invisibleTabKeysChanged, this, &WindowActionPanel::refresh);
    // This first call creates the maximise button. It comes after the close button is in the row,
    // because that button's index decides the place.
    refresh();
}

bool WindowActionPanel::dropDownShown() const
{
    // A single tab needs no list, whatever the strip reports.
    if (m_controller.length() <= 1 || !hasDropDown(m_controller.tabType()) || !m_strip)
        return false;
    // The strip's keys may name a tab the controller no longer has; at least one must still exist,
    // or the menu would open empty.
    for (const QString& key : m_strip->invisibleTabKeys()) {
        if (m_controller.indexOf(key) >= 0)
            return true;
    }
    return false;
}

void WindowActionPanel::refresh()
{
    m_dropDown->setVisible(dropDownShown());
    if (m_services.compatibleUiMode || !m_options.showMaximize)
        return;
    const bool maximized = m_services.state.maximized.value();
    // The old button leaves the row and is hidden at once, so two never show together. deleteLater
    // keeps it alive until control returns to the event loop, in case this refresh runs inside its
    // own click handler.
    if (m_maximize) {
        m_row->removeWidget(m_maximize);
        m_maximize->hide();
        m_maximize->deleteLater();
    }
    // Disabled (grey) in an incoming-only build while the first tab is selected.
    std::function<void()> onTap;
    if (!(m_services.core.isIncomingOnly() && m_controller.state().selected == 0)) {
        // The toggle's result goes straight into the shared state, without waiting for the
        // window's state event.
        onTap = [this] { m_services.state.setMaximized(toggleMaximize(m_services.window)); };
    }
    m_maximize = new ActionIcon(
        {m_services.translate(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize")),
         tabbarGlyphAsset(maximized ? tabbar_glyph::kRestore : tabbar_glyph::kMaximize),
         onTap,
         {},
         false,
         12,
         27},
        m_services.theme, this);
    // In a row of drop-down, minimise and close, the close button has index 2; inserting there
    // puts maximise before it and moves close to 3.
    const int closeIndex = m_close ? m_row->indexOf(m_close) : -1;
    m_row->insertWidget(closeIndex >= 0 ? closeIndex : m_row->count(), m_maximize);
}

std::vector<TabMenuEntry> WindowActionPanel::hiddenTabEntries() const
{
    std::vector<TabMenuEntry> entries;
    if (!m_strip)
        return entries;
    const auto& tabs = m_controller.state().tabs;
    // Walks all tabs so that the number is the tab's place in the full list: with a, b, c open and
    // b, c hidden, the entries read "2. b" and "3. c".
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
        const TabInfo& tab = tabs[static_cast<std::size_t>(i)];
        if (!m_strip->invisibleTabKeys().contains(tab.key))
            continue;
        const QString label = m_options.labelGetter ? tablabelGetter(m_services.core, tab.key) : tab.label;
        TabMenuEntry entry;
        entry.text = QStringLiteral("%1. %2").arg(i + 1).arg(label);
        // The key is copied because `tab` refers into the controller's list, which may change
        // while the menu is open. Jumping by key also stays right when positions shift. The
        // controller itself is held as a plain pointer and must outlive the entry.
        const QString key = tab.key;
        DesktopTabController* controller = &m_controller;
        entry.onTap = [controller, key] { controller->jumpToByKey(key); };
        entry.onClose = tab.onClose;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void WindowActionPanel::openDropDown()
{
    const QWidget* frame = window();
    // The stored point is global, the menu wants distances to the frame's four edges. In a
    // 1000x700 frame, a point at (900, 20) gives left 900, top 20, right 100, bottom 680.
    const QPoint at = frame->mapFromGlobal(m_dropDownPosition);
    const RelativeRect position{double(at.x()), double(at.y()), double(frame->width() - at.x()),
                                double(frame->height() - at.y())};
    runDetached(showMenu(this, hiddenTabMenuItems(hiddenTabEntries()), position),
                QStringLiteral("Failed to show the hidden tabs:"));
}

QCoro::Task<> WindowActionPanel::onCloseButton()
{
    if (m_options.onWindowCloseButton) {
        // The panel may be destroyed while the question is open; the check after the wait then
        // ends the task before members are used.
        LifetimeGuard guard(this);
        // Copied so that the callable outlives its suspended task.
        const auto question = m_options.onWindowCloseButton;
        const std::optional<bool> answer = co_await question();
        guard.check();
        // An empty optional does not equal false, so no answer still closes the window.
        if (answer == false)
            co_return;
    }
    m_services.window.close();
}

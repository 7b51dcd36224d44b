/*
 * Builds the visible part of a terminal window around a tab page that belongs to the window and
 * not to this widget. The tab bar shares the page's controller and sends its close button, tab
 * menu and add button back to the page. A rebuilt screen therefore finds the same tabs again.
 */
#include "desktop/screen/desktop_terminal_screen.h"

#include "common/tabbar_glyphs.h"
#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/action_icon.h"
#include "desktop/widgets/desktop_tab.h"
#include "desktop/widgets/desktop_tab_services.h"

#include <QVBoxLayout>

DesktopTerminalScreen::DesktopTerminalScreen(TerminalWindowServices& services,
                                             const nlohmann::ordered_json& params, QWidget* parent)
    : QWidget(parent), m_page(TerminalTabPage::of(services, params))
{
    setObjectName(QStringLiteral("desktopTerminalScreen"));
    // The callbacks capture this pointer instead of the screen, so they do not depend on which
    // build of the view is current.
    TerminalTabPage* page = &m_page;
    // A later build replaces the widget watched before.
    page->setWatchedWindow(this);
    DesktopTabOptions options;
    options.onWindowCloseButton = [page] { return page->handleWindowCloseButton(); };
    options.tabMenuBuilder = [page](const QString& key) { return page->tabMenu(key); };
    DesktopTabServices* tabs = &services.tabs;
    // A factory: each call makes a new button. The values are positional, so they must keep the
    // field order of ActionIcon::Config; the empty braces mean no press-down action.
    options.tail = [tabs, page]() -> QWidget* {
        auto* add = new ActionIcon({tabs->translate(QStringLiteral("New tab")),
                                    tabbarGlyphAsset(tabbar_glyph::kAdd),
                                    [page] { page->_addNewTerminalForCurrentPeer(); },
                                    {},
                                    false,
                                    12,
                                    27},
                                   tabs->theme);
        add->setObjectName(QStringLiteral("terminalAddButton"));
        return add;
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tab = new DesktopTab(services.tabs, m_page.controller(), std::move(options), this);
    column->addWidget(m_tab);
    // Called for each build of the screen, so telling the first showing from later ones is left to
    // the page.
    m_page.onFirstShown();
}

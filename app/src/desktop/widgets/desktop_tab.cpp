/*
 * Builds a window's frame and keeps it in step with the tab controller. The controller's state
 * change makes syncPages add and remove pages and updateBar decide whether the bar shows, while
 * its page controller calls showPage to switch the visible page. Presses on the free part of the
 * bar come through an event filter, which turns them into a window drag or a tap. The pages are
 * only borrowed, so the destructor takes them out of the stack before Qt would delete them with
 * it.
 */
#include "desktop/widgets/desktop_tab.h"

#include "common/frame_core_calls.h"
#include "common/object_registry.h"
#include "common/state_global.h"
#include "desktop/widgets/desktop_tab_label.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "desktop/widgets/right_menu.h"
#include "desktop/widgets/tab_strip.h"
#include "desktop/widgets/tab_window_events.h"
#include "desktop/widgets/window_action_panel.h"
#include "desktop/widgets/window_moves.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"
#include "utils/detached_task.h"
#include "utils/platform_helpers.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

DesktopTab::DesktopTab(DesktopTabServices& services, std::shared_ptr<DesktopTabController> controller,
                       DesktopTabOptions options, QWidget* parent)
    : QWidget(parent), m_services(services), m_controller(std::move(controller)),
      m_options(std::move(options))
{
    const DesktopTabType type = m_controller->tabType();
    const bool mainType = type == DesktopTabType::main || type == DesktopTabType::install;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_barArea = new QWidget(this);
    m_barArea->setFixedHeight(kBarHeight);
    auto* barColumn = new QVBoxLayout(m_barArea);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto* bar = new QWidget(m_barArea);
    // Main and install windows give one pixel to the divider below: 27 + 1 fills the same 28 as
    // the full bar of the other types.
    bar->setFixedHeight(mainType ? kMainBarHeight : kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_dragArea = new QWidget(bar);
    m_dragArea->installEventFilter(this);
    auto* dragRow = new QHBoxLayout(m_dragArea);
    dragRow->setContentsMargins(0, 0, 0, 0);
    dragRow->setSpacing(0);
    if (!services.compatibleUiMode) {
        m_icon = new QLabel(m_dragArea);
        m_icon->setPixmap(loadIcon(kIconSize));
        m_icon->setContentsMargins(8, 0, 4, 0);
        // Lets a press on the icon fall through to the drag area, so the window can be dragged by
        // it too.
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        dragRow->addWidget(m_icon);
    }
    // Stays empty without a builder, and a tab then ignores a right press.
    std::function<void(const QString&, QPoint)> openMenu;
    if (m_options.tabMenuBuilder) {
        openMenu = [builder = m_options.tabMenuBuilder](const QString& key, QPoint position) {
            showRightMenu([&] { return builder(key); }, position);
        };
    }
    // The strip has to exist before the action panel, which takes a reference to it.
    m_strip = new TabStrip({*m_controller, services.theme, m_options,
                            [this](const QString& label) { return labelText(label); },
                            type == DesktopTabType::main, openMenu, services.clock},
                           m_dragArea);
    dragRow->addWidget(m_strip, 1);
    dragRow->addStretch(0);
    row->addWidget(m_dragArea, 1);
    m_panel = new WindowActionPanel(services, *m_controller, *m_strip, m_options, bar);
    row->addWidget(m_panel, 0);
    barColumn->addWidget(bar);
    if (mainType) {
        m_divider = new QWidget(m_barArea);
        m_divider->setFixedHeight(1);
        m_divider->setAutoFillBackground(true);
        barColumn->addWidget(m_divider);
    }
    column->addWidget(m_barArea);

    m_pages = new QStackedWidget(this);
    if (type == DesktopTabType::remoteScreen)
        m_pages->setStyleSheet(QStringLiteral("QStackedWidget { background: black; }"));
    // A builder receives the page stack and may wrap it in a view of its own; when it returns null
    // the bare stack is used.
    QWidget* pageView = m_options.pageViewBuilder ? m_options.pageViewBuilder(m_pages) : m_pages;
    column->addWidget(pageView ? pageView : m_pages, 1);

    // This callback captures this and is not tied to the widget's lifetime, so the token is kept
    // for the destructor to detach it.
    m_pageToken = m_controller->pageController().attach([this](int index) { showPage(index); });
    connect(m_controller.get(), &DesktopTabController::stateChanged, this, [this] {
        syncPages();
        updateBar();
    });
    // The window's state outlives this bar, which is made again on every rebuild.
    m_showTabBarSubscription = services.state.showTabBar.subscribe([this](bool) { updateBar(); });
    m_maximizedSubscription = services.state.maximized.subscribe([this](bool) {
        if (m_panel)
            m_panel->refresh();
    });
    connect(&services.theme, &MyTheme::changed, this, &DesktopTab::updateBar);
    m_windowEvents = new TabWindowEvents(services, type, this);
    connect(m_windowEvents, &TabWindowEvents::rebuildRequested, this, &DesktopTab::updateBar);
    services.objects.putWeak<DesktopTab>(this);

    // The controller may already have tabs when the bar is made, so its state is applied once by
    // hand. Pages go in before one is selected, because showPage skips a page that is not in the
    // stack.
    syncPages();
    showPage(m_controller->pageController().page);
    updateBar();
}

DesktopTab::~DesktopTab()
{
    // These go first because their callbacks use the bar area and the panel, which are deleted
    // next.
    m_showTabBarSubscription.reset();
    m_maximizedSubscription.reset();
    // The bar's parts hold the controller by reference: they end while this still holds it.
    delete m_barArea;
    // The controller is shared and can outlive this widget, so a page change after this point must
    // not call into it.
    m_controller->pageController().detach(m_pageToken);
    // The pages belong to their tabs, not to this bar.
    while (m_pages->count() > 0) {
        // Removing a page from the stack leaves the stack as its parent; without clearing the
        // parent the page would be deleted along with the stack.
        QWidget* page = m_pages->widget(0);
        m_pages->removeWidget(page);
        page->hide();
        page->setParent(nullptr);
    }
}

QString DesktopTab::labelText(const QString& label) const
{
    if (m_options.labelGetter)
        return tablabelGetter(m_services.core, label);
    if (m_controller->tabType() == DesktopTabType::main)
        return m_services.translate(label);
    return label;
}

void DesktopTab::updateBar()
{
    const DesktopTabType type = m_controller->tabType();
    // In compatible mode a main or install window with exactly one tab hides its bar. A second tab
    // brings it back, since the state change runs this again.
    const bool single =
        m_controller->length() == 1 && (type == DesktopTabType::main || type == DesktopTabType::install);
    m_barArea->setVisible(m_services.state.showTabBar.value() && !(m_services.compatibleUiMode && single));
    // Set again on each run because a theme change also comes through here.
    if (m_divider) {
        QPalette palette = m_divider->palette();
        palette.setColor(QPalette::Window, m_services.theme.tabbar().dividerColor);
        m_divider->setPalette(palette);
    }
}

void DesktopTab::syncPages()
{
    const auto& tabs = m_controller->state().tabs;
    // Counts down because removing a page shifts the ones after it: going up, removing index 1
    // would move page 2 into its place and skip it.
    for (int i = m_pages->count() - 1; i >= 0; --i) {
        QWidget* page = m_pages->widget(i);
        const bool kept = std::any_of(tabs.begin(), tabs.end(),
                                      [page](const TabInfo& tab) { return tab.page.widget() == page; });
        // A dropped page is handed back and not deleted, because it belongs to its tab.
        if (!kept) {
            m_pages->removeWidget(page);
            page->hide();
            page->setParent(nullptr);
        }
    }
    for (const TabInfo& tab : tabs) {
        // Pages already present stay where they are, so the stack's order is the order of arrival
        // and can differ from the order of the tabs.
        if (QWidget* page = tab.page.widget(); page && m_pages->indexOf(page) < 0)
            m_pages->addWidget(page);
    }
}

void DesktopTab::showPage(int index)
{
    const auto& tabs = m_controller->state().tabs;
    if (index < 0 || index >= static_cast<int>(tabs.size()))
        return;
    // Looked up by widget and not by index, since a tab's index need not match its page's place in
    // the stack.
    if (QWidget* page = tabs[static_cast<std::size_t>(index)].page.widget();
        page && m_pages->indexOf(page) >= 0)
        m_pages->setCurrentWidget(page);
}

void DesktopTab::onDragAreaTap()
{
    // The early returns leave the last tap time as it was, so taps ignored here never form half of
    // a double tap.
    if (m_services.core.isIncomingOnly() && isInHomePage(m_services.objects))
        return;
    if (!m_options.showMaximize)
        return;
    const qint64 now = m_services.nowMs ? m_services.nowMs() : QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - m_services.lastTapTimeMs;
    // Kept in the services and not in the bar, so a rebuild between two taps does not lose the
    // first. With a limit of 500 ms, taps at 1000 and 1300 toggle, and a third at 1600 toggles
    // again, because each tap is measured from the one before it.
    m_services.lastTapTimeMs = now;
    if (elapsed < m_services.core.getDoubleClickTime())
        m_services.state.setMaximized(toggleMaximize(m_services.window));
}

QCoro::Task<> DesktopTab::onWindowCloseRequested()
{
    co_await TabWindowEvents::closeWindow(m_services, m_controller.get(), m_controller->tabType(),
                                          m_options.onWindowCloseButton);
}

bool DesktopTab::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed on the drag area alone; events on tabs and buttons arrive here only
    // if those widgets ignore them and Qt passes them up.
    if (watched != m_dragArea)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragging = false;
            m_pressPosition = mouse->globalPosition().toPoint();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Small movements still count as a tap. The horizontal and vertical distances are added,
        // so with a drag distance of 10, moving 6 right and 4 down starts the drag. m_dragging
        // lets it start once per press.
        if (m_pressed && !m_dragging &&
            (mouse->globalPosition().toPoint() - m_pressPosition).manhattanLength() >=
                QApplication::startDragDistance()) {
            m_dragging = true;
            startDragging(m_services.window);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A double click arrives as press, release, double click, release. The double click does
        // not set m_pressed, so the last release adds no third tap.
        if (mouse->button() == Qt::LeftButton && m_pressed && !m_dragging)
            onDragAreaTap();
        m_pressed = false;
        m_dragging = false;
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Each press counts as its own tap; the timing decides.
        onDragAreaTap();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Builds the header and content of the tabbed peer list and turns clicks, drags and selection
 * actions into changes of the tab model. That model is the shared state: handlers write to it, its
 * changed signal queues a rebuild, and the rebuild makes the header anew and then picks the
 * content page. PeerTabRow only recognises mouse gestures and reports them through callbacks, to
 * which PeerTabPage gives their meaning. Peer views are made on first use and kept, with at most
 * one of them current. Deleting and adding to favorites are coroutines that wait for the core
 * before they leave multi-selection mode.
 */
#include "widgets/peer_tab_page.h"

#include "common/app_assets.h"
#include "common/lifetime_guard.h"
#include "common/svg_color.h"
#include "models/ab_model.h"
#include "models/peer_core_calls.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "utils/detached_task.h"
#include "widgets/dialog.h"
#include "widgets/labeled_peer_tab.h"
#include "widgets/peer_card_menu.h"
#include "widgets/peer_list_controls.h"
#include "widgets/peers_view.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// ---- PeerTabRow

PeerTabRow::PeerTabRow(QList<QWidget*> tabs, Actions actions, QWidget* parent)
    : QWidget(parent), m_tabs(std::move(tabs)), m_actions(std::move(actions))
{
    // The layout makes the tabs children of this row, so their geometry is in the row's own
    // coordinates, as placeAt and dropPlace need. The stretch keeps the tabs together at the
    // start; a press on it has no place.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (QWidget* tab : m_tabs)
        row->addWidget(tab);
    row->addStretch(1);
}

// Gives the place in the row, not the tab index, and -1 where there is no tab.
int PeerTabRow::placeAt(QPoint pos) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i]->geometry().contains(pos))
            return i;
    }
    return -1;
}

// Compares x with the centres from left to right, the dragged tab included. With three tabs 40
// wide from x = 0 the centres are 19, 59 and 99: x = 70 gives 2, and x = 110 gives 3, the place
// after the last tab.
int PeerTabRow::dropPlace(int x) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (x < m_tabs[i]->geometry().center().x())
            return i;
    }
    return static_cast<int>(m_tabs.size());
}

void PeerTabRow::mousePressEvent(QMouseEvent* event)
{
    // The menu opens on the press and leaves the press state alone, so the release of this button
    // starts nothing.
    if (event->button() == Qt::RightButton) {
        if (m_actions.menu)
            m_actions.menu(event->globalPosition().toPoint());
        return;
    }
    m_pressPlace = placeAt(event->position().toPoint());
    m_pressPos = event->position().toPoint();
    m_dragging = false;
}

void PeerTabRow::mouseMoveEvent(QMouseEvent* event)
{
    // Six pixels, across and down added together, separate a drag from a shaky click: 4 + 2 starts
    // a drag, 3 + 2 does not. The flag stays set when the pointer comes back, so a drag never ends
    // as a click.
    if (m_pressPlace >= 0 && (event->position().toPoint() - m_pressPos).manhattanLength() >= 6)
        m_dragging = true;
}

void PeerTabRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressPlace < 0 || event->button() != Qt::LeftButton)
        return;
    // The press is ended before any callback runs, so the state is already clean whatever the
    // callback does.
    const int from = m_pressPlace;
    m_pressPlace = -1;
    if (m_dragging) {
        m_dragging = false;
        // The drop place counts the dragged tab too, so dropping place 1 just left of its own
        // centre reports (1, 1).
        if (m_actions.reorder)
            m_actions.reorder(from, dropPlace(int(event->position().x())));
        return;
    }
    // A click counts only when pressed and released on the same tab. It reports the tab index,
    // because places follow the user's order: with tabs ordered 2, 0, 1 a click on the first place
    // reports 2.
    if (placeAt(event->position().toPoint()) == from && m_actions.click) {
        auto* tab = qobject_cast<LabeledPeerTab*>(m_tabs[from]);
        m_actions.click(tab ? tab->tabIndex() : from);
    }
}

// ---- PeerTabPage

PeerTabPage::PeerTabPage(PeerPageServices& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    // Both answers are read once and hold for the life of the page.
    m_visibleFixed = m_services.core.isOptionFixed(QString::fromLatin1(PeerTabModel::kVisibleOption));
    m_indexFixed = m_services.core.isOptionFixed(QString::fromLatin1(PeerTabModel::kIndexOption));
    // Must come before the first rebuild, since a new PeersView lays out its cards by this type in
    // its constructor.
    m_services.settings.loadPeerCardUiType();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("peerTabHeader"));
    m_header->setFixedHeight(40);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(0, 0, 12, 0);
    column->addWidget(m_header);
    m_content = new QStackedWidget(this);
    m_content->setContentsMargins(0, 12, 0, 12);
    column->addWidget(m_content, 1);
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("noVisibleTab"));
    // With no tab to show, this page fills the content; the filter lets a right press on it open
    // the visibility menu, so tabs can be brought back from there too.
    m_empty->installEventFilter(this);
    m_content->addWidget(m_empty);

    // Changes that arrive before the event loop runs again share one rebuild. The delay also lets
    // a header control finish its own signal handler before the rebuild replaces that control. The
    // flag is cleared first, so a change made during the rebuild queues another.
    connect(&m_services.tabModel, &PeerTabModel::changed, this, [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuild();
        });
    });
    rebuild();
}

QString PeerTabPage::translated(const char* key) const
{
    return m_services.core.translate(QString::fromLatin1(key));
}

QWidget* PeerTabPage::content() const
{
    return m_content->currentWidget();
}

// Only indexes 0 to 2 have a PeersView. Other indexes, and tabs not shown so far, give null.
PeersView* PeerTabPage::view(int tabIndex) const
{
    return tabIndex >= 0 && tabIndex < 3 ? m_views[tabIndex] : nullptr;
}

bool PeerTabPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_empty && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton)
            openVisibilityMenu(press->globalPosition().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

// The header is built from the cached peers as they stand before showContent, which may fill them.
// If the model signals that change, a further rebuild is queued and the header catches up.
void PeerTabPage::rebuild()
{
    buildHeader();
    showContent();
}

// The cached peers belong to the tab being left, so they are emptied before the switch; otherwise
// the new tab's header would count the old tab's peers. Choosing the current tab again keeps them.
void PeerTabPage::handleTabSelection(int tabIndex)
{
    if (tabIndex >= PeerTabModel::kTabCount)
        return;
    if (tabIndex != m_services.tabModel.currentTab())
        m_services.tabModel.setCurrentTabCachedPeers({});
    m_services.tabModel.setCurrentTab(tabIndex);
}

void PeerTabPage::clickTab(int tabIndex)
{
    if (m_indexFixed)
        return;
    handleTabSelection(tabIndex);
    // The selection is already in effect; the write of the option is not waited for.
    runDetached(m_services.core.setLocalFlutterOption(QString::fromLatin1(PeerTabModel::kIndexOption),
                                                      QString::number(tabIndex)),
                QStringLiteral("writing peer-tab-index failed:"));
}

StayOpenPopup* PeerTabPage::openVisibilityMenu(QPoint globalPos)
{
    auto* popup = new StayOpenPopup(this);
    popup->setObjectName(QStringLiteral("visibilityMenu"));
    PeerTabModel& model = m_services.tabModel;
    // Goes through all orders, not just the visible tabs, so a hidden tab can be ticked again.
    // Tabs that are not enabled are left out.
    for (const int index : model.orders()) {
        if (index < 0 || index >= PeerTabModel::kTabCount || !model.isEnabled()[index])
            continue;
        auto* entry = new QCheckBox(model.tabTooltip(index));
        entry->setObjectName(QStringLiteral("visibleTab%1").arg(index));
        entry->setChecked(model.isVisible()[index]);
        // A fixed option still shows which tabs are visible, but the boxes cannot be changed.
        entry->setEnabled(!m_visibleFixed);
        // The popup is the context object, so the connection ends with it.
        connect(entry, &QCheckBox::toggled, popup,
                [&model, index](bool on) { model.setTabVisible(index, on); });
        popup->addWidget(entry);
    }
    popup->open(globalPos);
    return popup;
}

// Makes one of two headers: the multi-selection bar, or the tab row with search, select, layout
// and sort controls.
void PeerTabPage::buildHeader()
{
    // The search box keeps its state across rebuilds; every other control is made anew.
    while (QLayoutItem* item = m_headerRow->takeAt(0)) {
        // Taking an item out of the layout leaves its widget a child of the header, so the widget
        // needs its own deletion. It is deferred because one of these widgets may still be
        // handling an event.
        if (QWidget* widget = item->widget(); widget && widget != m_search)
            widget->deleteLater();
        delete item;
    }
    // The search box is out of the layout but still a child of the header, so it would stay on
    // screen over the selection bar.
    if (m_search)
        m_search->hide();
    PeerTabModel& model = m_services.tabModel;
    const auto button = [this](const char* icon, const char* tip, const char* name) {
        QToolButton* b = peerActionButton(
            QStringLiteral("assets/icons/peers/%1.svg").arg(QLatin1String(icon)), translated(tip), m_header);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };

    if (model.multiSelectionMode()) {
        const int count = static_cast<int>(model.selectedPeers().size());
        if (count > 0) {
            QToolButton* remove = button("delete", "Delete", "barDelete");
            remove->setIcon(QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/peers/delete.svg")),
                                            QSize(18, 18), SvgColorFilter{QColor(0xFFFF4D4F)})));
            connect(remove, &QToolButton::pressed, this, [this] { confirmDeleteSelected(); });
            m_headerRow->addWidget(remove);
            if (model.currentTab() == int(PeerTabIndex::recent)) {
                QToolButton* fav = button("star", "Add to Favorites", "barAddFav");
                connect(fav, &QToolButton::pressed, this, [this] {
                    runDetached(addSelectedToFavorites(), QStringLiteral("Add to Favorites failed:"));
                });
                m_headerRow->addWidget(fav);
            }
            // Needs a signed-in user and at least one address book that can be written to.
            if (m_services.isSignedIn && m_services.isSignedIn() &&
                !m_services.abModel.addressBooksCanWrite().isEmpty()) {
                QToolButton* book = button("address_book", "Add to address book", "barAddAb");
                connect(book, &QToolButton::pressed, this, [this] { addSelectedToAddressBook(); });
                m_headerRow->addWidget(book);
            }
        }
        m_headerRow->addStretch(1);
        auto* counter =
            new QLabel(QString::number(count) + QLatin1Char(' ') + translated("Selected"), m_header);
        counter->setObjectName(QStringLiteral("barCount"));
        m_headerRow->addWidget(counter);
        // Offered while something is left to select: with 3 of 5 cached peers selected it is
        // there, with 5 of 5 it is not.
        if (model.selectedPeers().size() < model.currentTabCachedPeers().size()) {
            QToolButton* all = button("select_all", "Select All", "barSelectAll");
            connect(all, &QToolButton::pressed, this, [this] { m_services.tabModel.selectAll(); });
            m_headerRow->addWidget(all);
        }
        QToolButton* close =
            peerActionButton(QStringLiteral("assets/icons/close.svg"), translated("Close"), m_header);
        close->setObjectName(QStringLiteral("barClose"));
        connect(close, &QToolButton::pressed, this,
                [this] { m_services.tabModel.setMultiSelectionMode(false); });
        m_headerRow->addWidget(close);
        // No tab row is built in this mode, so the tab cannot be changed from the header until the
        // mode ends.
        return;
    }

    QList<QWidget*> tabs;
    const QColor selected = palette().color(QPalette::Highlight);
    const QColor unselected = palette().color(QPalette::PlaceholderText);
    for (const int index : model.visibleEnabledOrderedIndexs()) {
        const bool current = index == model.currentTab();
        tabs.append(
            new LabeledPeerTab(index, model.tabTooltip(index), current ? selected : unselected, current));
    }
    PeerTabRow::Actions actions;
    actions.click = [this](int index) { clickTab(index); };
    // These places count only the visible, enabled tabs, since the row holds no others.
    actions.reorder = [this](int from, int to) { m_services.tabModel.reorder(from, to); };
    actions.menu = [this](QPoint at) { openVisibilityMenu(at); };
    auto* row = new PeerTabRow(tabs, std::move(actions), m_header);
    row->setObjectName(QStringLiteral("peerTabRow"));
    m_headerRow->addWidget(row, 1);

    const int current = model.currentTab();
    // These tabs have no search. The box is deleted, not hidden, so its state ends here, and the
    // pointer is cleared because the next rebuild tests it to decide whether to make a new one.
    if (current == int(PeerTabIndex::ab) || current == int(PeerTabIndex::group)) {
        delete m_search;
        m_search = nullptr;
        return;
    }
    if (!m_search)
        m_search = new PeerSearchBar(m_services, m_header);
    // The loop above took the box out of the layout and it was hidden, so each rebuild has to add
    // and show it again.
    m_headerRow->addWidget(m_search);
    m_search->show();
    m_headerRow->addSpacing(13);
    if (!model.currentTabCachedPeers().empty()) {
        QToolButton* select =
            peerActionButton(QStringLiteral("assets/checkbox-outline.svg"), translated("Select"), m_header);
        select->setObjectName(QStringLiteral("selectAction"));
        connect(select, &QToolButton::pressed, this,
                [this] { m_services.tabModel.setMultiSelectionMode(true); });
        m_headerRow->addWidget(select);
    }
    m_headerRow->addWidget(new PeerViewDropdown(m_services, m_header));
    if (current != int(PeerTabIndex::recent))
        m_headerRow->addWidget(new PeerSortDropdown(m_services, m_header));
}

// Takes only 0 to 2, as the index goes unchecked into both arrays. The stacked widget owns the
// view; m_views just points to it.
PeersView* PeerTabPage::ensureView(int tabIndex)
{
    if (PeersView* existing = m_views[tabIndex])
        return existing;
    // The order must match the values of PeerTabIndex, because the same number picks the list here
    // and the tab above.
    Peers* lists[] = {&m_services.recentPeers, &m_services.favoritePeers, &m_services.lanPeers};
    PeersView::Options options;
    options.tab = static_cast<PeerTabIndex>(tabIndex);
    options.peers = lists[tabIndex];
    useCardActions(options, m_services);
    auto* created = new PeersView(m_services, std::move(options));
    created->setObjectName(QStringLiteral("peersView%1").arg(tabIndex));
    m_views[tabIndex] = created;
    m_content->addWidget(created);
    return created;
}

void PeerTabPage::makeCurrent(PeersView* shown)
{
    // Views of other tabs stay, but hidden: they neither write the tab model nor poll.
    for (PeersView* view : m_views)
        if (view)
            view->setCurrent(view == shown);
}

void PeerTabPage::showContent()
{
    PeerTabModel& model = m_services.tabModel;
    const int current = model.currentTab();
    if (current == int(PeerTabIndex::ab) || current == int(PeerTabIndex::group)) {
        // Both tabs share one portal page, made on first need and kept. If none could be made, the
        // empty page is shown and the next call tries again.
        if (!m_portal && m_services.makePortalPage) {
            m_portal = m_services.makePortalPage(true, QString(), QString());
            if (m_portal)
                m_content->addWidget(m_portal);
        }
        // Null matches no view, so every peer view gives up its poller.
        makeCurrent(nullptr);
        m_content->setCurrentWidget(m_portal ? m_portal : m_empty);
        m_shownTab = current;
        return;
    }
    const QList<int> shown = model.visibleEnabledOrderedIndexs();
    if (shown.isEmpty()) {
        makeCurrent(nullptr);
        m_content->setCurrentWidget(m_empty);
        // With no shown tab recorded, the next tab to appear counts as changed and loads its list
        // again.
        m_shownTab = -1;
        return;
    }
    int tab = current;
    // Tab 0 is shown for the moment and the model is corrected in the next turn of the event loop.
    // The visible tabs are read again there since they may have changed: with 2, 1 visible and 0
    // current, the model gets 2.
    if (!shown.contains(current)) {
        qDebug() << "should not happen! currentTab not in visibleIndexs";
        tab = 0;
        QTimer::singleShot(0, this, [this] {
            const QList<int> indexes = m_services.tabModel.visibleEnabledOrderedIndexs();
            if (!indexes.isEmpty())
                m_services.tabModel.setCurrentTab(indexes.first());
        });
    }
    // Read before ensureView, because a new view already loads and rebuilds in its constructor and
    // would otherwise do both twice.
    const bool existed = m_views[tab] != nullptr;
    PeersView* target = ensureView(tab);
    // Comes before the rebuild below: a view writes its peers to the tab model only while it is
    // current.
    makeCurrent(target);
    // Rebuilds with the tab unchanged, such as after a selection click, stop here and cause no new
    // load.
    if (m_shownTab != tab && existed) {
        // A tab that becomes current again asks for its list again.
        target->requestLoad();
        target->rebuild();
    }
    m_shownTab = tab;
    m_content->setCurrentWidget(target);
}

QCoro::Task<> PeerTabPage::deleteSelected()
{
    PeerTabModel& model = m_services.tabModel;
    PeerCoreCalls& core = m_services.core;
    // A copy, because the loops below suspend at each core call and the model's selection may
    // change meanwhile.
    const std::vector<Peer> selected = model.selectedPeers();
    switch (static_cast<PeerTabIndex>(model.currentTab())) {
    case PeerTabIndex::recent:
        for (const Peer& peer : selected)
            co_await core.mainRemovePeer(peer.id);
        runDetached(core.mainLoadRecentPeers(), QStringLiteral("mainLoadRecentPeers failed:"));
        break;
    case PeerTabIndex::fav: {
        // Favorites are stored as a whole list, so it is read, reduced and written back: a, b, c
        // with b selected becomes a, c. Only then is the tab's list loaded again.
        QStringList favs = co_await core.mainGetFav();
        for (const Peer& peer : selected)
            favs.removeOne(peer.id);
        co_await core.mainStoreFav(favs);
        runDetached(core.mainLoadFavPeers(), QStringLiteral("mainLoadFavPeers failed:"));
        break;
    }
    case PeerTabIndex::lan:
        for (const Peer& peer : selected)
            co_await core.mainRemoveDiscovered(peer.id);
        runDetached(core.mainLoadLanPeers(), QStringLiteral("mainLoadLanPeers failed:"));
        break;
    case PeerTabIndex::ab:
    case PeerTabIndex::group:
        // Nothing was deleted, so the mode stays on and no toast appears.
        co_return;
    }
    model.setMultiSelectionMode(false);
    if (m_services.toast)
        m_services.toast(translated("Successful"), false);
}

// Merges the selection into the stored list, keeping its order and skipping ids already there: a
// with a and b selected becomes a, b. The selection is read after the wait, so it is the one in
// force when the favorites arrive.
QCoro::Task<> PeerTabPage::addSelectedToFavorites()
{
    PeerTabModel& model = m_services.tabModel;
    QStringList favs = co_await m_services.core.mainGetFav();
    for (const Peer& peer : model.selectedPeers()) {
        if (!favs.contains(peer.id))
            favs.append(peer.id);
    }
    co_await m_services.core.mainStoreFav(favs);
    model.setMultiSelectionMode(false);
    if (m_services.toast)
        m_services.toast(translated("Successful"), false);
}

void PeerTabPage::addSelectedToAddressBook()
{
    // The dialog gets its own copies, as the selection mode is ended right after the call without
    // waiting for the dialog's outcome.
    std::vector<Peer> copies;
    for (const Peer& peer : m_services.tabModel.selectedPeers())
        copies.push_back(Peer::copy(peer));
    if (m_services.addPeersToAbDialog)
        m_services.addPeersToAbDialog(std::move(copies));
    m_services.tabModel.setMultiSelectionMode(false);
}

void PeerTabPage::confirmDeleteSelected()
{
    if (!m_services.dialogs)
        return;
    // The page may be gone by the time the user confirms; then nothing is deleted. The selection
    // is read on confirmation, not when the dialog opens.
    const QPointer<PeerTabPage> self(this);
    deleteConfirmDialog(
        *m_services.dialogs, [this](const QString& key) { return m_services.core.translate(key); },
        [self]() -> QCoro::Task<> {
            if (self)
                co_await self->deleteSelected();
        },
        translated("Delete"));
}

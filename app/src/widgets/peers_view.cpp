/*
 * Shows one list of peers as cards, filtered and sorted, and tells an online poller which cards
 * are on screen. PeersView copies the matching peers into PeerListModel; PeerCardListView shows
 * them through the delegate and turns mouse input into select, connect and menu callbacks. A
 * change of list, search text or sort runs rebuild, and a change of card type runs applyLayout.
 * Both, like scrolling and resizing, queue a visibility pass that feeds the poller. Only the
 * current view writes the tab model's cached peers and keeps a poller.
 */
#include "widgets/peers_view.h"

#include "common/app_assets.h"
#include "common/svg_color.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_core_calls.h"
#include "models/peer_model.h"
#include "models/peer_sort.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "utils/detached_task.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

// ---- PeerListModel

void PeerListModel::setPeers(std::vector<Peer> peers)
{
    // The reset tells the view to drop all it knows about the rows. Pointers got earlier from data
    // or peerAt end here, as the old vector is replaced.
    beginResetModel();
    m_peers = std::move(peers);
    endResetModel();
}

int PeerListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_peers.size());
}

QVariant PeerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Peer& peer = m_peers[index.row()];
    // Hands out the address of the stored peer, not a copy. It holds only until the next setPeers,
    // so a receiver must not keep it.
    if (role == PeerCardDelegate::PeerRole)
        return QVariant::fromValue(static_cast<const void*>(&peer));
    if (role == Qt::DisplayRole)
        return peer.id;
    return {};
}

// ---- PeerCardListView

PeerCardListView::PeerCardListView(PeerListModel& model, PeerCardDelegate& delegate, Actions actions,
                                   QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(delegate), m_actions(std::move(actions)),
      m_longPress(new QTimer(this))
{
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    // Without tracking, moves arrive only while a button is down, and the hovered card would not
    // follow the pointer.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Lets Qt measure one card and use its size for all, so cards of one type must not differ in
    // size.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    // Selects while the button is still down. The flag then keeps the release from calling select
    // a second time. The row is looked up again because the list may have changed since the press.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (const Peer* peer = peerAt(m_pressRow); peer && !m_pressOnControl) {
            m_longPressed = true;
            if (m_actions.select)
                m_actions.select(*peer);
        }
    });
}

// Rows outside the list, -1 included, give null, so callers can pass a row remembered from an
// earlier event.
const Peer* PeerCardListView::peerAt(int row) const
{
    const auto& peers = m_model.peers();
    return row >= 0 && row < static_cast<int>(peers.size()) ? &peers[row] : nullptr;
}

// Works out the card's areas anew from where the row is now, so hits follow scrolling and the card
// type. Without settings the grid type is assumed.
PeerCardParts PeerCardListView::partsAt(int row) const
{
    const PeerUiType type = m_delegate.context().settings
                                ? m_delegate.context().settings->peerCardUiType.value()
                                : PeerUiType::grid;
    return peer_card::parts(visualRect(m_model.index(row)), type);
}

void PeerCardListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressRow = index.isValid() ? index.row() : -1;
    m_longPressed = false;
    m_pressOnControl = false;
    if (m_pressRow >= 0) {
        const PeerCardParts parts = partsAt(m_pressRow);
        const bool multi = m_actions.multiSelection && m_actions.multiSelection();
        // In multi-selection mode the control does not count, so a press anywhere on the card
        // selects it.
        m_pressOnControl = !multi && parts.control.contains(event->position());
        // The menu's anchor is the point of the press, in window coordinates, even if the release
        // is a little off. A press on the control starts no long press.
        if (m_pressOnControl)
            m_menuAnchor = viewport()->mapTo(window(), event->position().toPoint());
        else if (event->button() == Qt::LeftButton)
            m_longPress->start();
    }
    event->accept();
}

void PeerCardListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopped first, so a short press cannot turn into a long one after the button is up.
    m_longPress->stop();
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    const Peer* peer = peerAt(row);
    // The release must be on the pressed row; dragging to another card cancels the click.
    if (peer && row == m_pressRow) {
        if (m_pressOnControl) {
            // The menu needs both press and release on the control, with any button, while
            // selecting needs the left one.
            if (partsAt(row).control.contains(event->position()) && m_actions.menu)
                m_actions.menu(*peer, m_menuAnchor);
        } else if (!m_longPressed && event->button() == Qt::LeftButton && m_actions.select) {
            m_actions.select(*peer);
        }
    }
    m_pressRow = -1;
    event->accept();
}

void PeerCardListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // In multi-selection mode the second click of a double click is another selection click.
    if (m_actions.multiSelection && m_actions.multiSelection()) {
        // Handled as a press, so the release that follows selects the card.
        mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    const Peer* peer = peerAt(index.isValid() ? index.row() : -1);
    if (peer && !partsAt(index.row()).control.contains(event->position()) && m_actions.connect)
        m_actions.connect(*peer);
    // Qt sends one more release after a double click. With no pressed row it does nothing, so
    // connecting is not followed by a select.
    m_pressRow = -1;
    event->accept();
}

void PeerCardListView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    // Repaints only when the pointer enters another row or leaves the cards, not on each move.
    if (row != m_delegate.hoveredRow()) {
        m_delegate.setHoveredRow(row);
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void PeerCardListView::leaveEvent(QEvent* event)
{
    m_delegate.setHoveredRow(-1);
    viewport()->update();
    QListView::leaveEvent(event);
}

// ---- PeersView

QString PeersView::emptyTipKey(const QString& loadEvent)
{
    // Chosen by the list's load event, not by the tab; an unknown event gets the general text.
    if (loadEvent == QLatin1String("load_recent_peers"))
        return QStringLiteral("empty_recent_tip");
    if (loadEvent == QLatin1String("load_fav_peers"))
        return QStringLiteral("empty_favorite_tip");
    if (loadEvent == QLatin1String("load_lan_peers"))
        return QStringLiteral("empty_lan_tip");
    if (loadEvent == QLatin1String("load_address_book_peers"))
        return QStringLiteral("empty_address_book_tip");
    return QStringLiteral("Empty");
}

PeersView::Options PeersView::addressBookOptions(AbModel& ab)
{
    Options options;
    options.tab = PeerTabIndex::ab;
    options.peers = &ab.peersModel();
    // Reads the tags when a peer is matched, so each rebuild uses the current choice. A change of
    // tags does not start a rebuild by itself here.
    options.filter = [&ab](const Peer& peer) {
        return hitTag(ab.selectedTags.value(), peer_card::tags(peer), ab.filterByIntersection.value());
    };
    return options;
}

PeersView::Options PeersView::groupOptions(GroupModel& groups)
{
    Options options;
    options.tab = PeerTabIndex::group;
    options.peers = &groups.peersModel();
    options.filter = [&groups](const Peer& peer) { return groupPeerFilter(groups, peer); };
    return options;
}

PeersView::PeersView(PeerPageServices& services, Options options, QWidget* parent)
    : QWidget(parent), m_services(services), m_options(std::move(options))
{
    PeerCardContext context{&m_services.tabModel, &m_services.settings, &m_services.abModel, m_options.tab,
                            [core = &m_services.core](const QString& text) { return core->translate(text); }};
    m_delegate = new PeerCardDelegate(std::move(context), this);
    PeerCardListView::Actions actions;
    actions.select = [this](const Peer& peer) { m_services.tabModel.select(peer); };
    // Connecting and the menu are left to the options; a view made without them ignores those
    // gestures.
    actions.connect = [this](const Peer& peer) {
        if (m_options.connectPeer)
            m_options.connectPeer(peer, m_options.tab);
    };
    actions.menu = [this](const Peer& peer, QPoint at) {
        if (m_options.openMenu)
            m_options.openMenu(peer, m_options.tab, at, this);
    };
    actions.multiSelection = [this] { return m_services.tabModel.multiSelectionMode(); };
    m_list = new PeerCardListView(m_model, *m_delegate, std::move(actions));

    m_empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto* face = new QLabel;
    face->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/dissatisfied.svg")), QSize(40, 40),
                              SvgColorFilter{palette().color(QPalette::PlaceholderText)}));
    face->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(face);
    emptyColumn->addSpacing(10);
    m_emptyTip = new QLabel;
    m_emptyTip->setObjectName(QStringLiteral("emptyTip"));
    m_emptyTip->setAlignment(Qt::AlignCenter);
    m_emptyTip->setWordWrap(true);
    emptyColumn->addWidget(m_emptyTip);
    emptyColumn->addStretch(1);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);

    m_poller = makePoller();

    // Keeps the handle, since the destructor needs it to remove this listener, which captures the
    // view itself.
    if (m_options.peers)
        m_listListener = m_options.peers->addListener([this] { rebuild(); });
    // The listeners capture these handles and not the view, because they stay registered after it
    // is gone and must then do nothing.
    const std::weak_ptr<bool> alive = m_alive;
    const QPointer<PeersView> self(this);
    // The window's values have no removal of listeners: these end with the view.
    m_services.settings.peerSearchText.listen([alive, self](const QString&) {
        if (!alive.expired() && self)
            self->rebuild();
    });
    m_services.settings.peerSort().listen([alive, self](const QString&) {
        if (!alive.expired() && self)
            self->rebuild();
    });
    m_services.settings.peerCardUiType.listen([alive, self](const PeerUiType&) {
        if (!alive.expired() && self)
            self->applyLayout();
    });
    // Cards are only repainted on a model change; the list itself is not matched again.
    connect(&m_services.tabModel, &PeerTabModel::changed, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleVisibility(); });
    m_list->viewport()->installEventFilter(this);

    applyLayout();
    // The load is only started here. The rebuild below shows what the list already holds, and
    // later changes arrive through the list's listener.
    requestLoad();
    rebuild();
}

// The hooks hold the core and not the view. A query is started and not waited for, so the poller
// goes on at once.
std::unique_ptr<PeersOnlinePoller> PeersView::makePoller()
{
    PeersOnlinePoller::Hooks hooks{m_services.clock, m_services.now,
                                   [core = &m_services.core](QStringList ids) {
                                       runDetached(core->queryOnlines(ids),
                                                   QStringLiteral("queryOnlines failed:"));
                                   },
                                   [core = &m_services.core]() { return core->mainIsUsingPublicServer(); }};
    return std::make_unique<PeersOnlinePoller>(std::move(hooks));
}

// The record of visible cards goes with the old poller. A new poller knows no cards, and a kept
// record would make updateVisibility skip those whose state is unchanged.
void PeersView::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    // A hidden view's loop ends; the view starts a new one when its tab comes back, as a new view would.
    m_visible.clear();
    m_poller = current ? makePoller() : nullptr;
    if (current)
        scheduleVisibility();
}

PeersView::~PeersView()
{
    *m_alive = false;
    // The listener captures this view, so it has to leave the list before the view goes.
    if (m_options.peers && m_listListener)
        m_options.peers->removeListener(m_listListener);
}

// Starts the loads without waiting. For the LAN tab it also starts a discovery, after asking for
// the peers already known. The address book and group tabs start nothing here.
void PeersView::requestLoad()
{
    PeerCoreCalls& core = m_services.core;
    switch (m_options.tab) {
    case PeerTabIndex::recent:
        runDetached(core.mainLoadRecentPeers(), QStringLiteral("mainLoadRecentPeers failed:"));
        break;
    case PeerTabIndex::fav:
        runDetached(core.mainLoadFavPeers(), QStringLiteral("mainLoadFavPeers failed:"));
        break;
    case PeerTabIndex::lan:
        runDetached(core.mainLoadLanPeers(), QStringLiteral("mainLoadLanPeers failed:"));
        runDetached(core.mainDiscover(), QStringLiteral("mainDiscover failed:"));
        break;
    case PeerTabIndex::ab:
    case PeerTabIndex::group:
        break;
    }
}

bool PeersView::showsEmptyTip() const
{
    return m_stack->currentWidget() == m_empty;
}

void PeersView::rebuild()
{
    if (!m_options.peers)
        return;
    const Peers& list = *m_options.peers;
    // The tip is for an empty source list only. A search that matches nothing still shows the card
    // list, with no cards in it.
    if (list.peers().empty()) {
        // A hidden view also rebuilds when its list changes. Without this check it would overwrite
        // the peers of the tab on screen.
        if (m_current)
            m_services.tabModel.setCurrentTabCachedPeers({});
        m_model.setPeers({});
        m_emptyTip->setText(m_services.core.translate(emptyTipKey(list.loadEvent())));
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_stack->setCurrentWidget(m_list);
    const UpdateEvent event = list.event();
    QString sort = m_services.settings.peerSort().value();
    // An unknown sort name is replaced for this pass and in the stored option, so the next start
    // does not read it again.
    if (!isPeerSortType(sort)) {
        sort = QStringLiteral("Remote ID");
        runDetached(
            m_services.core.setLocalFlutterOption(QString::fromLatin1(PeerViewSettings::kSortOption), sort),
            QStringLiteral("writing peer-sorting failed:"));
    }
    const PeerMatchInput input{&list.peers(), m_options.filter, m_options.tab,
                               list.loadEvent() == QLatin1String("load_recent_peers")};
    // The result points into the source list, so the peers are copied below before anything can
    // change that list.
    const std::vector<const Peer*> matched =
        matchPeers(m_services.settings.peerSearchText.value(), sort, input);
    std::vector<Peer> shown;
    // Sorting comes before the cap, so a list that is too long loses its end in the chosen order.
    const std::size_t count = std::min<std::size_t>(matched.size(), kMaxCards);
    shown.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        shown.push_back(*matched[i]);
    if (m_current)
        m_services.tabModel.setCurrentTabCachedPeers(shown);
    QStringList ids;
    // The ids are gathered now because the move below empties the vector, and only a load needs
    // them.
    if (event == UpdateEvent::load) {
        for (const Peer& peer : shown)
            ids.append(peer.id);
    }
    m_model.setPeers(std::move(shown));
    if (event == UpdateEvent::load && m_poller) {
        // After a load every card counts as unreported, so the visibility pass queued below tells
        // the poller about each of them again.
        m_visible.clear();
        m_poller->onLoaded(ids);
    }
    scheduleVisibility();
}

void PeersView::applyLayout()
{
    const PeerUiType type = m_services.settings.peerCardUiType.value();
    // Both branches set flow, wrapping, grid size and right margin, as the view would otherwise
    // keep what the previous card type set.
    if (type == PeerUiType::list) {
        m_list->setViewMode(QListView::ListMode);
        m_list->setFlow(QListView::TopToBottom);
        m_list->setWrapping(false);
        // An invalid size turns the grid off, so rows take the height the delegate gives them.
        m_list->setGridSize(QSize());
        m_list->setSpacing(0);
        m_list->setRightMargin(12);
    } else {
        const QSize card = type == PeerUiType::grid ? QSize(220, 140) : QSize(220, 42);
        m_list->setViewMode(QListView::IconMode);
        m_list->setFlow(QListView::LeftToRight);
        m_list->setWrapping(true);
        // The cards are laid out again when the width changes, so the number of columns follows
        // it.
        m_list->setResizeMode(QListView::Adjust);
        m_list->setMovement(QListView::Static);
        m_list->setRightMargin(0);
        // The gap is part of the cell: a 220 x 140 card gets a cell of 232 x 146, a 220 x 42 card
        // one of 232 x 48.
        m_list->setGridSize(card + QSize(12, 6));
    }
    m_list->doItemsLayout();
    m_list->viewport()->update();
    scheduleVisibility();
}

// Joins a burst of scroll steps or resizes into one pass in the next turn of the event loop. The
// flag is cleared before the pass, so a request made during it queues another.
void PeersView::scheduleVisibility()
{
    if (m_visibilityQueued)
        return;
    m_visibilityQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_visibilityQueued = false;
        updateVisibility();
    });
}

void PeersView::updateVisibility()
{
    if (!m_poller)
        return;
    const QRect viewport = m_list->viewport()->rect();
    // While the view is hidden or shows the tip, every card counts as out of sight and is reported
    // so.
    const bool shown = isVisible() && m_stack->currentWidget() == m_list;
    const auto& peers = m_model.peers();
    // Goes through all rows, not only those on screen, because a card that has scrolled away must
    // be reported as gone.
    for (int row = 0; row < static_cast<int>(peers.size()); ++row) {
        const QRect item = m_list->visualRect(m_model.index(row));
        double fraction = 0;
        if (shown && !item.isEmpty()) {
            const QRect seen = item.intersected(viewport);
            // The share of the card's area inside the viewport: a 200 x 100 card with a strip of
            // 25 showing gives 200 * 25 / 20000 = 0.25. A card wholly outside gives 0.
            fraction = double(seen.width()) * seen.height() / (double(item.width()) * item.height());
        }
        const bool visible = fraction > 0.00001;
        const QString& id = peers[row].id;
        const auto known = m_visible.constFind(id);
        // Reports only a change between seen and unseen: going from 0.25 to 0.8 is silent, going
        // to 0 is not. An id without a record is reported even when it is out of sight.
        if (known != m_visible.constEnd() && known.value() == visible)
            continue;
        m_visible.insert(id, visible);
        m_poller->onVisibilityChanged(id, fraction);
    }
}

void PeersView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The top window can differ from the one at construction, since the view may get its parent
    // later. The filter therefore moves to the window found on each show.
    if (QWidget* top = window(); top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    scheduleVisibility();
}

bool PeersView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        // A new viewport size changes which cards can be seen, even without scrolling.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            scheduleVisibility();
    } else if (watched == m_watchedWindow && m_poller) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            m_poller->onWindowFocus();
            break;
        case QEvent::WindowDeactivate:
            m_poller->onWindowBlur();
            break;
        case QEvent::WindowStateChange: {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // Only leaving the minimised state counts as a restore; going from normal to maximised
            // does not.
            if ((change->oldState() & Qt::WindowMinimized) &&
                !(m_watchedWindow->windowState() & Qt::WindowMinimized))
                m_poller->onWindowRestore();
            break;
        }
        default:
            break;
        }
    }
    // The events are only watched, so the window and the viewport still handle them as usual.
    return QWidget::eventFilter(watched, event);
}

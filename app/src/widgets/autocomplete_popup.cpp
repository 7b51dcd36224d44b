/*
 * Shows the merged peers as a box of painted tiles placed below an anchor widget. The popup hands
 * its list to the model, the delegate fetches each peer back through a private role to paint it or
 * build its tooltip, and a click passes the peer to onSelect. The model shares the peer objects
 * with its caller, so online flags changed in place show up after a refresh without a new list. A
 * stacked layout switches between the list and the busy circle.
 */
#include "widgets/autocomplete_popup.h"

#include "common/app_assets.h"
#include "common/formatter/id_formatter.h"
#include "common/svg_color.h"
#include "common/text_utils.h"
#include "models/ab_model.h"
#include "widgets/busy_circle.h"
#include "widgets/peer_card.h"
#include "widgets/platform_image.h"
#include "widgets/tag_painter.h"

#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int kPeerRole = Qt::UserRole + 1;

} // namespace

void AutocompleteModel::setPeers(SharedPeers peers)
{
    // The reset brackets the swap because the view must drop its indexes before the old peers can
    // go away.
    beginResetModel();
    m_peers = std::move(peers);
    endResetModel();
}

int AutocompleteModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_peers.size());
}

QVariant AutocompleteModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The pointer is borrowed from m_peers and holds only while the model keeps that list, so the
    // delegate reads it afresh on each call and does not store it.
    if (role == kPeerRole)
        return QVariant::fromValue(static_cast<const void*>(m_peers[index.row()].get()));
    if (role == Qt::DisplayRole)
        return m_peers[index.row()]->id;
    return {};
}

AutocompleteTileDelegate::AutocompleteTileDelegate(AbModel* ab,
                                                   std::function<QString(const QString&)> translate,
                                                   QObject* parent)
    : QStyledItemDelegate(parent), m_ab(ab), m_translate(std::move(translate))
{
}

QSize AutocompleteTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // A tile is 42 high with a gap of 5 above it, which paint() leaves free at the top of the row.
    return QSize(option.rect.width(), 42 + 5);
}

void AutocompleteTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const auto* peer = static_cast<const Peer*>(index.data(kPeerRole).value<const void*>());
    if (!peer)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF tile = QRectF(option.rect).adjusted(5, 5, -5, 0);
    const QRectF block(tile.left(), tile.top(), 42, 42);
    // For a row 319 wide starting at 0, the tile spans 5 to 314, the platform block 5 to 47 and
    // the panel 57 to 314, so the panel is 257 wide.
    const QRectF panel(block.right() + 10, tile.top(), tile.right() - block.right() - 10, 42);
    QPainterPath left;
    left.addRoundedRect(block, 5, 5);
    painter->fillPath(left, peer_card::platformColour(*peer));
    const QString asset = platformImageAsset(peer->platform);
    if (!asset.isEmpty())
        painter->drawPixmap(QPointF(block.left() + 6, block.top() + 6),
                            renderSvg(assetPath(asset), QSize(30, 30), SvgColorFilter{QColor(Qt::white)}));
    QPainterPath right;
    right.addRoundedRect(panel, 5, 5);
    painter->fillPath(right, option.palette.color(QPalette::Base));
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(peer->online ? peer_card::kOnline : peer_card::kOffline));
    painter->drawEllipse(QRectF(panel.left() + 4, panel.top() + 11, 6, 6));
    const QColor text = option.palette.color(QPalette::Text);
    QColor small = text;
    small.setAlphaF(0.6);
    QFont titleFont = painter->font();
    titleFont.setPixelSize(14);
    QFont smallFont = painter->font();
    smallFont.setPixelSize(11);
    // The alias takes the title's place when there is one; the ID then follows in brackets in the
    // small font, unformatted. Without an alias the formatted ID is the title and raw stays empty.
    const QString title = peer->alias.isEmpty() ? formatID(peer->id) : peer->alias;
    const double titleLeft = panel.left() + 4 + 6 + 8;
    double titleWidth = panel.right() - titleLeft - 4;
    QString raw;
    if (!peer->alias.isEmpty()) {
        raw = QStringLiteral("(") + peer->id + QStringLiteral(")");
        // The ID's width and a gap of 4 are reserved before the title is elided, so a long alias
        // is shortened rather than pushing the ID out of the panel.
        titleWidth -= QFontMetricsF(smallFont).horizontalAdvance(raw) + 4;
    }
    painter->setFont(titleFont);
    painter->setPen(text);
    const QString shownTitle = QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleWidth);
    const QRectF titleBox(titleLeft, panel.top() + 2, titleWidth, 20);
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
    painter->setFont(smallFont);
    painter->setPen(small);
    if (!raw.isEmpty())
        painter->drawText(QRectF(titleLeft + QFontMetricsF(titleFont).horizontalAdvance(shownTitle) + 4,
                                 panel.top() + 2, panel.right() - titleLeft, 20),
                          Qt::AlignLeft | Qt::AlignVCenter, raw);
    painter->drawText(QRectF(panel.left() + 4, panel.top() + 22, panel.width() - 8, 18),
                      Qt::AlignLeft | Qt::AlignVCenter, peer_card::hostLine(*peer, false));
    const QStringList tags = peer_card::tags(*peer);
    if (!tags.isEmpty()) {
        QList<QColor> colours;
        // At most kMaxTagDots tags get a dot; without an address book model the dots are gray.
        for (int i = 0; i < tags.size() && i < peer_card::kMaxTagDots; ++i)
            colours.append(m_ab ? m_ab->getCurrentAbTagColor(tags[i]) : QColor(Qt::gray));
        TagPainter(colours, 3).paint(*painter, QPointF(panel.right() - 10, panel.top() + 5));
    }
    painter->restore();
}

bool AutocompleteTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                         const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* peer = static_cast<const Peer*>(index.data(kPeerRole).value<const void*>());
    if (!peer)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = peer_card::tooltip(*peer, m_translate);
    // An empty tip hides the one still showing from another tile, which would otherwise stay up.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
    return true;
}

AutocompletePopup::AutocompletePopup(AbModel* ab, std::function<QString(const QString&)> translate,
                                     QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("autocompletePopup"));
    // Neither the popup nor its list accepts focus, so a click on a suggestion leaves the keyboard
    // with the ID field.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#autocompletePopup { border-radius: 5px; background: palette(window); }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(5);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 77));
    setGraphicsEffect(shadow);

    m_list = new QListView(this);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(&m_model);
    // setItemDelegate does not take ownership, hence the list as the delegate's parent.
    m_list->setItemDelegate(new AutocompleteTileDelegate(ab, std::move(translate), m_list));
    // Holds because sizeHint gives the same height for each row; rows of differing height would
    // need this turned off.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // onSelect is looked up at the moment of the click, so it may be set or replaced after
    // construction.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onSelect)
            onSelect(*m_model.peers()[index.row()]);
    });
    m_progress = new QWidget(this);
    auto* box = new QVBoxLayout(m_progress);
    box->addWidget(new BusyCircle(24, QColor::fromRgba(0xFF0071FF), m_progress), 0, Qt::AlignCenter);
    m_stack = new QStackedLayout(this);
    // Tiles carry their gap on top only; this margin supplies the one below the last tile.
    m_stack->setContentsMargins(0, 0, 0, 5);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_progress);
    hide();
}

int AutocompletePopup::heightFor(int count)
{
    // One, three and four tiles fit exactly: 47 per row plus the bottom margin of 5 gives 52, 146
    // and 193. Two give 100, and five would give 250 but are cut to 200, where the list scrolls.
    int height = count == 1 ? 52 : count == 3 ? 146 : count == 4 ? 193 : 50 * count;
    return std::min(height, 200);
}

bool AutocompletePopup::showsProgress() const
{
    return isVisible() && m_stack->currentWidget() == m_progress;
}

void AutocompletePopup::showFor(QWidget* anchor, const SharedPeers& peers, bool loading)
{
    // An empty list hides the popup even while loading, so the busy circle appears only when there
    // is at least one peer.
    if (peers.empty() || !anchor || !parentWidget()) {
        hide();
        return;
    }
    m_model.setPeers(peers);
    m_stack->setCurrentWidget(loading ? m_progress : m_list);
    const int width = std::min(kMaxWidth, anchor->width());
    const int height = loading ? 80 : heightFor(static_cast<int>(peers.size()));
    // The popup is a child widget, so its geometry is in the parent's coordinates; mapTo needs
    // that parent to be an ancestor of the anchor.
    const QPoint at = anchor->mapTo(parentWidget(), QPoint(0, anchor->height()));
    setGeometry(at.x(), at.y(), width, height);
    show();
    // Puts the popup above siblings that would otherwise cover it.
    raise();
}

void AutocompletePopup::refresh()
{
    m_model.refresh();
    m_list->viewport()->update();
}

/*
 * Lays out and paints a peer's card as a grid, tile or list item, and answers its tooltips.
 * Painting and tooltips take the card's boxes from one layout function, fed with the item's
 * rectangle and the layout kind, so the mouse is tested against the boxes that were painted. The
 * texts come from free functions without state, shared in the same way. Rendered icons and rounded
 * shapes are kept in two caches of the delegate, which its const methods fill on first use and
 * later paints reuse.
 */
#include "widgets/peer_card.h"

#include "common/app_assets.h"
#include "common/formatter/id_formatter.h"
#include "common/svg_color.h"
#include "common/text_colors.h"
#include "common/text_utils.h"
#include "models/ab_model.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "widgets/platform_image.h"
#include "widgets/tag_painter.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace peer_card {

// Cuts the item into fixed boxes. Grid example, 220 x 140 at (0, 0): the inner area runs from (2,
// 2) to (218, 138), the platform block ends at 102 and the bar takes the last 36. The host line
// spans 72 to 88 and the note 88 to 102, so the note ends exactly where the block does; a larger
// offset above it would push it into the bar.
PeerCardParts parts(const QRectF& item, PeerUiType type)
{
    PeerCardParts p;
    // The hover frame is stroked along this rectangle with a pen of 2, so it covers 0 to 2 from
    // the item's edge. The inner area starts at 2, right behind the stroke.
    p.frame = item.adjusted(1, 1, -1, -1);
    const QRectF inner =
        item.adjusted(kHoverFrameWidth, kHoverFrameWidth, -kHoverFrameWidth, -kHoverFrameWidth);
    if (type == PeerUiType::grid) {
        constexpr double bar = 36;
        p.platform = QRectF(inner.left(), inner.top(), inner.width(), inner.height() - bar);
        p.logo = QRectF(inner.center().x() - 30, inner.top() + 8, 60, 60);
        p.host = QRectF(inner.left() + 8, p.logo.bottom() + 2, inner.width() - 16, 16);
        p.note = QRectF(inner.left() + 8, p.host.bottom(), inner.width() - 16, 14);
        const double barTop = p.platform.bottom();
        p.dot = QRectF(inner.left() + 8, barTop + bar / 2 - 3, 6, 6);
        p.control = QRectF(inner.right() - 4 - 28, barTop + (bar - 28) / 2, 28, 28);
        // The 12 is the gap of 8 after the dot plus 4 before the control. In a card 220 wide the
        // dot ends at 16 and the control starts at 186, so the title gets 24 to 182.
        p.title = QRectF(p.dot.right() + 8, barTop, p.control.left() - p.dot.right() - 12, bar);
        p.key = QRectF(inner.left() + 8, inner.top() + 8, 12, 12);
        p.tagsTopRight = QPointF(inner.right() - 8, inner.top() + 8);
        p.tagRadius = 4;
        return p;
    }
    p.platform = QRectF(inner.left(), inner.top(), 42, inner.height());
    p.logo = QRectF(p.platform.center().x() - 15, p.platform.center().y() - 15, 30, 30);
    const double right = inner.right() - 4;
    p.control = QRectF(right - 28, inner.center().y() - 14, 28, 28);
    const double textLeft = p.platform.right() + 8;
    const double half = inner.height() / 2;
    // Centres the dot on the title. With an item 42 high, inner.top() is 2 and half is 19: the
    // title spans 4 to 21 with its middle at 12.5, and the dot of 6 starts at 2 + 9.5 + 1 - 3 =
    // 9.5. The 1 makes up for the title starting 2 below the line's top.
    p.dot = QRectF(textLeft, inner.top() + half / 2 + 1 - 3, 6, 6);
    p.title = QRectF(p.dot.right() + 8, inner.top() + 2, p.control.left() - p.dot.right() - 12, half - 2);
    p.host = QRectF(textLeft, inner.top() + half, p.control.left() - textLeft - 4, half - 2);
    // The note lies inside the host's box, moved right by the indent and narrowed by as much, so
    // both end at the same right edge.
    const double indent = type == PeerUiType::list ? 32 : 4;
    p.note = QRectF(p.host.left() + indent, p.host.top(), p.host.width() - indent, p.host.height());
    p.key = QRectF(p.platform.left() + 2, p.platform.top() + 2, 10, 10);
    p.tagsTopRight = QPointF(p.control.left() - 2, inner.top() + 3);
    p.tagRadius = 3;
    return p;
}

QString title(const Peer& peer)
{
    return peer.alias.isEmpty() ? formatID(peer.id) : peer.alias;
}

QString hostLine(const Peer& peer, bool hideUserName)
{
    if (hideUserName)
        return peer.hostname;
    // The @ needs both names: "ann" and "pc" give "ann@pc", while one alone is returned as it is.
    // With neither the line is empty and drawText skips it.
    const QString at = !peer.username.isEmpty() && !peer.hostname.isEmpty() ? QStringLiteral("@") : QString();
    return peer.username + at + peer.hostname;
}

bool showNote(const Peer& peer, PeerTabIndex tab)
{
    return (tab == PeerTabIndex::ab || tab == PeerTabIndex::group) && !peer.note.isEmpty();
}

QStringList tags(const Peer& peer)
{
    QStringList list;
    // The tags are JSON values. A string is taken as its text, without the quotes dump() would
    // add; another value is shown as its JSON, so the number 7 becomes "7".
    for (const auto& tag : peer.tags)
        list.append(tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                                    : QString::fromStdString(tag.dump()));
    return list;
}

QString tooltip(const Peer& peer, const std::function<QString(const QString&)>& translate)
{
    const QStringList list = tags(peer);
    if (list.isEmpty())
        return QString();
    const QString word = translate ? translate(QStringLiteral("Tags")) : QStringLiteral("Tags");
    return word + QStringLiteral(": ") + list.join(QStringLiteral(", "));
}

QColor platformColour(const Peer& peer)
{
    return str2color(peer.id + peer.platform, 0x7F);
}

} // namespace peer_card

PeerCardDelegate::PeerCardDelegate(PeerCardContext context, QObject* parent)
    : QStyledItemDelegate(parent), m_context(std::move(context))
{
}

// Logos and icons share one hash, kept apart by the prefix of the key. A platform without an asset
// is stored as a null pixmap, so its lookup is not repeated, and the caller has to test isNull().
// The reference points into a QHash and holds only until the next insert, here or in icon(): draw
// with it at once or copy it.
const QPixmap& PeerCardDelegate::logo(const QString& platform, int size) const
{
    const QString key = QStringLiteral("logo/%1/%2").arg(platform).arg(size);
    auto it = m_pictures.find(key);
    if (it == m_pictures.end()) {
        const QString asset = platformImageAsset(platform);
        QPixmap picture = asset.isEmpty() ? QPixmap()
                                          : renderSvg(assetPath(asset), QSize(size, size),
                                                      SvgColorFilter{QColor(Qt::white)});
        it = m_pictures.insert(key, picture);
    }
    return it.value();
}

const QPixmap& PeerCardDelegate::icon(const QString& name, int size, QColor colour) const
{
    // The colour is rendered into the pixmap, so it belongs to the key, alpha included:
    // "more_vert" at alpha 0.5 and at 1.0 makes two entries.
    const QString key = QStringLiteral("icon/%1/%2/%3").arg(name).arg(size).arg(colour.rgba());
    auto it = m_pictures.find(key);
    if (it == m_pictures.end())
        it =
            m_pictures.insert(key, renderSvg(assetPath(QStringLiteral("assets/icons/peers/%1.svg").arg(name)),
                                             QSize(size, size), SvgColorFilter{colour}));
    return it.value();
}

const PeerCardDelegate::CardShapes& PeerCardDelegate::cardShapes(QSizeF size, PeerUiType type,
                                                                 double radius) const
{
    // The key leaves out the radius, so one size and kind must come with the same radius in each
    // call; paintCard derives it from the kind. Cards of equal size share an entry wherever they
    // lie. Later inserts leave the returned reference valid, as std::map does not move its
    // elements.
    const auto key = std::make_tuple(size.width(), size.height(), int(type));
    auto it = m_shapes.find(key);
    if (it == m_shapes.end()) {
        const PeerCardParts p = peer_card::parts(QRectF(QPointF(0, 0), size), type);
        CardShapes shapes;
        // One more inside the frame line makes 2 from the item's edge, and the corner radius
        // shrinks by 2 with it: 16 becomes 14 in the grid.
        shapes.body.addRoundedRect(p.frame.adjusted(1, 1, -1, -1), radius - 2, radius - 2);
        QPainterPath band;
        band.addRect(p.platform);
        shapes.platform = shapes.body.intersected(band);
        it = m_shapes.emplace(key, std::move(shapes)).first;
    }
    return it->second;
}

QSize PeerCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Without settings the kind is the grid, as in paint() and helpEvent(). The three must agree,
    // or a card would be painted or tested for a layout it was given no room for.
    const PeerUiType type =
        m_context.settings ? m_context.settings->peerCardUiType.value() : PeerUiType::grid;
    switch (type) {
    case PeerUiType::grid:
        return QSize(220, 140);
    case PeerUiType::tile:
        return QSize(220, 42);
    case PeerUiType::list:
        break;
    }
    return QSize(std::max(100, option.rect.width()), 45);
}

void PeerCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    // The model must store the pointer as const void*, since that type is asked for and the cast
    // back to Peer is unchecked. A row without such a value gives null and stays unpainted.
    const auto* peer = static_cast<const Peer*>(index.data(PeerRole).value<const void*>());
    if (!peer)
        return;
    const PeerUiType type =
        m_context.settings ? m_context.settings->peerCardUiType.value() : PeerUiType::grid;
    paintCard(*painter, option.rect, *peer, type, index.row() == m_hoveredRow, option.palette);
}

void PeerCardDelegate::paintCard(QPainter& painter, const QRectF& rect, const Peer& peer, PeerUiType type,
                                 bool hovered, const QPalette& palette) const
{
    using namespace peer_card;
    const PeerCardParts p = parts(rect, type);
    const bool grid = type == PeerUiType::grid;
    const double radius = grid ? kGridRadius : kTileRadius;
    const QColor background = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // The card's body: the platform colour and the panel in the background colour, as two shapes
    // made once per card size (filling them costs far less than clipping to a rounded path).
    const CardShapes& shapes = cardShapes(rect.size(), type, radius);
    // The cached shapes lie at the origin, so the painter moves to the card and back; the boxes in
    // p already hold the item's position. The background goes first because the platform colour is
    // half transparent and mixes with it.
    painter.translate(rect.topLeft());
    painter.fillPath(shapes.body, background);
    painter.fillPath(shapes.platform, platformColour(peer));
    painter.translate(-rect.topLeft());
    const int logoSize = grid ? 60 : 30;
    const QPixmap& picture = logo(peer.platform, logoSize);
    if (!picture.isNull())
        painter.drawPixmap(p.logo.topLeft(), picture);

    const bool hide = m_context.settings && m_context.settings->hideUserName();
    QFont font = painter.font();
    // Sets the size on a copy of the font taken before the first text, so no size carries over to
    // the next call.
    const auto drawText = [&](const QRectF& box, const QString& value, double points, QColor colour,
                              Qt::Alignment align) {
        if (value.isEmpty())
            return;
        QFont f = font;
        f.setPointSizeF(points);
        painter.setFont(f);
        painter.setPen(colour);
        const QString elided = QFontMetricsF(f).elidedText(value, Qt::ElideRight, box.width());
        painter.drawText(box, align | Qt::TextSingleLine, elided);
    };
    QColor faint = text;
    faint.setAlphaF(0.6);
    if (grid) {
        // In the grid these two texts lie on the coloured block, hence white and not the palette's
        // text colour. The same variable is made fainter for the note, so the host has to be drawn
        // first.
        QColor white(Qt::white);
        white.setAlphaF(0.7);
        drawText(p.host, hostLine(peer, hide), 9, white, Qt::AlignHCenter | Qt::AlignVCenter);
        if (showNote(peer, m_context.tab)) {
            white.setAlphaF(0.38);
            drawText(p.note, peer.note, 7.5, white, Qt::AlignHCenter | Qt::AlignVCenter);
        }
        drawText(p.title, title(peer), 10.5, text, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        drawText(p.title, title(peer), 10.5, text, Qt::AlignLeft | Qt::AlignVCenter);
        if (showNote(peer, m_context.tab)) {
            const QRectF hostBox(p.host.left(), p.host.top(), p.note.left() - p.host.left() - 4,
                                 p.host.height());
            drawText(hostBox, hostLine(peer, hide), 8.25, faint, Qt::AlignLeft | Qt::AlignVCenter);
            drawText(p.note, peer.note, 8.25, faint, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            drawText(p.host, hostLine(peer, hide), 8.25, faint, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    // The online indicator.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(peer.online ? kOnline : kOffline));
    painter.drawEllipse(p.dot);

    // The password key: on the address-book tab of a shared book, for peers with a password.
    if (m_context.tabModel && m_context.abModel &&
        m_context.tabModel->currentTab() == int(PeerTabIndex::ab) &&
        !m_context.abModel->current().isPersonal() && !peer.password.isEmpty())
        painter.drawPixmap(p.key.topLeft(), icon(QStringLiteral("key"), int(p.key.width()), Qt::white));

    const QStringList tagList = tags(peer);
    if (!tagList.isEmpty()) {
        // Tags beyond the 25th get no dot, though the tooltip still lists them. Without an address
        // book the colour is derived from the tag's text, fully opaque.
        QList<QColor> colours;
        for (int i = 0; i < tagList.size() && i < kMaxTagDots; ++i)
            colours.append(m_context.abModel ? m_context.abModel->getCurrentAbTagColor(tagList[i])
                                             : str2color(tagList[i], 0xFF));
        TagPainter(colours, p.tagRadius).paint(painter, p.tagsTopRight);
    }

    // The more button, or the check box in multi-selection mode.
    const PeerTabModel* model = m_context.tabModel;
    if (model && model->multiSelectionMode()) {
        const bool selected = model->isPeerSelected(peer.id);
        // 28 less 5 on each side makes 18, the size of the more icon, so the box takes that icon's
        // place.
        const QRectF box = p.control.adjusted(5, 5, -5, -5);
        const QColor accent = QColor::fromRgba(kAccent);
        // One colour per icon: the ticked box is the frame with a tick inside, both in the accent colour.
        painter.drawPixmap(box.topLeft(), icon(QStringLiteral("checkbox_blank"), int(box.width()),
                                               selected ? accent : faint));
        if (selected)
            painter.drawPixmap(box.topLeft(), icon(QStringLiteral("done"), int(box.width()), accent));
        if (model->isShiftDown() && peer.id == model->lastId()) {
            painter.setPen(QPen(accent, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
        }
    } else {
        QColor iconColour = text;
        iconColour.setAlphaF(hovered ? 1.0 : 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hovered ? palette.color(QPalette::Window) : background);
        painter.drawEllipse(p.control);
        const QRectF glyph(p.control.center().x() - 9, p.control.center().y() - 9, 18, 18);
        painter.drawPixmap(glyph.topLeft(), icon(QStringLiteral("more_vert"), 18, iconColour));
    }

    // The hover frame.
    painter.setBrush(Qt::NoBrush);
    // Drawn last, so the stroke lies over the fills. restore() then undoes the pen, brush, font
    // and hint, which the view's painter would otherwise carry to the next card.
    painter.setPen(
        QPen(hovered ? palette.color(QPalette::Highlight) : QColor(Qt::transparent), kHoverFrameWidth));
    painter.drawRoundedRect(p.frame, radius, radius);
    painter.restore();
}

// The first match wins: dot, host, note, then the tags for the rest of the card. Other events, and
// rows without a peer, go to the base class.
bool PeerCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* peer = static_cast<const Peer*>(index.data(PeerRole).value<const void*>());
    if (!peer || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const PeerUiType type =
        m_context.settings ? m_context.settings->peerCardUiType.value() : PeerUiType::grid;
    const PeerCardParts p = peer_card::parts(option.rect, type);
    const QPointF at = event->pos();
    QString tip;
    // The dot is 6 wide, which is hard to hit; 4 more on each side makes a target of 14.
    if (p.dot.adjusted(-4, -4, 4, 4).contains(at)) {
        const QString word = peer->online ? QStringLiteral("Online") : QStringLiteral("Offline");
        tip = m_context.translate ? m_context.translate(word) : word;
    } else if (p.host.contains(at)) {
        tip = peer_card::hostLine(*peer, m_context.settings && m_context.settings->hideUserName());
    } else if (p.note.contains(at) && peer_card::showNote(*peer, m_context.tab)) {
        tip = peer->note;
    } else {
        tip = peer_card::tooltip(*peer, m_context.translate);
    }
    // Hides a tooltip that may still show from another spot or card. Returning true marks the
    // event as handled although there is no text.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
    return true;
}

// The peer card, painted: its parts for each layout, its texts, and the delegate that paints it in
// a peer view. Only visible cards paint; logos are rendered once per size.
#pragma once

#include "models/peer.h"
#include "models/peer_tab_index.h"
#include "models/peer_ui_type.h"

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <tuple>

class AbModel;
class PeerTabModel;
class PeerViewSettings;

// Where a card's parts lie inside its item rectangle.
struct PeerCardParts {
    QRectF frame;    // the hover frame
    QRectF platform; // the platform block
    QRectF logo;
    QRectF dot; // the online indicator
    QRectF title;
    QRectF host;
    QRectF note;
    QRectF control; // the more button, or the check box in multi-selection mode
    QRectF key;     // the password key icon
    QPointF tagsTopRight;
    double tagRadius = 3;
};

namespace peer_card {

inline constexpr int kGridRadius = 16;
inline constexpr int kTileRadius = 5;
inline constexpr int kHoverFrameWidth = 2;
inline constexpr int kMaxTagDots = 25;
inline constexpr QRgb kOffline = 0xFFF5853B;
inline constexpr QRgb kOnline = 0xFF3AB54A;
inline constexpr QRgb kAccent = 0xFF0071FF;

PeerCardParts parts(const QRectF& item, PeerUiType type);
// The alias, else the formatted id.
QString title(const Peer& peer);
// user@host, host alone with `hideUserName`.
QString hostLine(const Peer& peer, bool hideUserName);
bool showNote(const Peer& peer, PeerTabIndex tab);
// "Tags: a, b" (the word translated), or "" without tags.
QString tooltip(const Peer& peer, const std::function<QString(const QString&)>& translate);
QStringList tags(const Peer& peer);
// The platform colour: str2color of id + platform, alpha 0x7F.
QColor platformColour(const Peer& peer);

} // namespace peer_card

// What the painting needs of the window; not owned.
struct PeerCardContext {
    PeerTabModel* tabModel = nullptr;
    PeerViewSettings* settings = nullptr;
    AbModel* abModel = nullptr;
    PeerTabIndex tab = PeerTabIndex::recent;
    std::function<QString(const QString&)> translate;
};

// Paints the peer of each row (the model's PeerRole holds a `const Peer*`).
class PeerCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int PeerRole = Qt::UserRole + 1;

    PeerCardDelegate(PeerCardContext context, QObject* parent = nullptr);

    void setHoveredRow(int row) { m_hoveredRow = row; }
    int hoveredRow() const { return m_hoveredRow; }
    const PeerCardContext& context() const { return m_context; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    void paintCard(QPainter& painter, const QRectF& rect, const Peer& peer, PeerUiType type, bool hovered,
                   const QPalette& palette) const;

private:
    // A card's rounded body and the platform band within it, at the card's own origin.
    struct CardShapes {
        QPainterPath body;
        QPainterPath platform;
    };
    const CardShapes& cardShapes(QSizeF size, PeerUiType type, double radius) const;
    const QPixmap& logo(const QString& platform, int size) const;
    const QPixmap& icon(const QString& name, int size, QColor colour) const;

    PeerCardContext m_context;
    int m_hoveredRow = -1;
    mutable QHash<QString, QPixmap> m_pictures;
    mutable std::map<std::tuple<double, double, int>, CardShapes> m_shapes; // by card size and kind
};

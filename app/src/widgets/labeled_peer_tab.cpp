/*
 * Paints a tab by hand from the index, name, colour and underline flag fixed at construction. Only
 * m_hovered changes later: the enter and leave events set it and request a repaint. sizeHint and
 * paintEvent use the same horizontal measures, so a change to one must be made in the other.
 */
#include "widgets/labeled_peer_tab.h"

#include "common/app_assets.h"
#include "common/svg_color.h"
#include "common/text_utils.h"

#include <QPainter>

LabeledPeerTab::LabeledPeerTab(int tabIndex, QString name, QColor colour, bool underlined, QWidget* parent)
    : QWidget(parent), m_index(tabIndex), m_name(std::move(name)), m_colour(colour), m_underlined(underlined)
{
    setToolTip(plainToolTip(m_name));
    setAttribute(Qt::WA_Hover);
}

QString LabeledPeerTab::iconAsset(int tabIndex)
{
    // The position in the array is the tab index: 1 gives star.svg, while -1 or 5 falls through to
    // question.svg.
    static const char* const names[] = {"clock", "star", "compass", "address_book", "device_group"};
    const char* name = tabIndex >= 0 && tabIndex < 5 ? names[tabIndex] : "question";
    return QStringLiteral("assets/icons/peers/%1.svg").arg(QLatin1String(name));
}

QFont LabeledPeerTab::nameFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    return f;
}

QSize LabeledPeerTab::sizeHint() const
{
    // A name 50 pixels wide asks for 8 + 16 + 6 + 50 + 8 = 88 by 40 pixels.
    const int text = QFontMetrics(nameFont()).horizontalAdvance(m_name);
    return QSize(8 + 16 + 6 + text + 8, 40);
}

void LabeledPeerTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An underlined tab gets no hover fill.
    if (m_hovered && !m_underlined) {
        painter.setPen(Qt::NoPen);
        QColor hover = palette().color(QPalette::Highlight);
        hover.setAlphaF(0.12);
        painter.setBrush(hover);
        painter.drawRoundedRect(rect().adjusted(0, 6, 0, -6), 6, 6);
    }
    // Centres the 16-pixel icon: at height 40 it starts at y = 12.
    const int y = (height() - 16) / 2;
    painter.drawPixmap(8, y,
                       renderSvg(assetPath(iconAsset(m_index)), QSize(16, 16), SvgColorFilter{m_colour}));
    painter.setFont(nameFont());
    painter.setPen(m_colour);
    // The text starts at 30, which is the left margin, icon and gap together, and takes the
    // remaining width.
    painter.drawText(QRect(8 + 16 + 6, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, m_name);
    if (m_underlined)
        painter.fillRect(QRect(4, height() - 4, width() - 8, 2), m_colour);
}

void LabeledPeerTab::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void LabeledPeerTab::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

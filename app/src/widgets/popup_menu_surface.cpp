/*
 * Holds the item list in a scroll area and paints a rounded panel behind both. A change of entries
 * or of the height limit goes through setMaximumMenuHeight, which fixes the surface's size and
 * decides on the scroll bar; the limit is remembered for the next update. The painted panel is
 * cached until the size, pixel ratio or theme changes.
 */
#include "widgets/popup_menu_surface.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr qreal kRadius = 8;

} // namespace

PopupMenuSurface::PopupMenuSurface(QList<PopupMenuEntry> entries, bool dark, std::optional<double> elevation,
                                   QWidget* parent)
    : QFrame(parent), m_list(new PopupMenuList(std::move(entries))), m_dark(dark),
      m_elevation(elevation.value_or(kDefaultElevation))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the list's background filling on; a filled list would
    // hide the painted panel.
    m_list->setAutoFillBackground(false);
    m_list->adjustSize();
    layout->addWidget(m_scroll);
    setMaximumMenuHeight(QWIDGETSIZE_MAX);
}

void PopupMenuSurface::updateEntries(QList<PopupMenuEntry> entries)
{
    m_list->updateEntries(std::move(entries));
    setMaximumMenuHeight(m_maximumHeight);
}

// With a column 500 high and a limit of 300, the surface is 300 high and wider by the bar, so the
// items keep their full width.
void PopupMenuSurface::setMaximumMenuHeight(int height)
{
    m_maximumHeight = height;
    const int wanted = m_list->sizeHint().height();
    const int shown = std::min(wanted, height);
    m_list->resize(m_list->naturalWidth(), wanted);
    const bool scrolls = shown < wanted;
    // Decided here: left to the scroll area, a bar shown while the menu was still small stays.
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolls ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    setFixedSize(m_list->naturalWidth() + bar, shown);
}

void PopupMenuSurface::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    // The check in paintEvent compares only size and pixel ratio, so new colours need the cache
    // emptied.
    m_panel = QPixmap();
    update();
}

void PopupMenuSurface::paintEvent(QPaintEvent*)
{
    // Painted once per look: a rounded panel this tall costs far more than the copy.
    const qreal ratio = devicePixelRatioF();
    if (m_panel.isNull() || m_panel.deviceIndependentSize() != QSizeF(size()) ||
        m_panel.devicePixelRatio() != ratio) {
        m_panel = QPixmap(size() * ratio);
        m_panel.setDevicePixelRatio(ratio);
        m_panel.fill(Qt::transparent);
        QPainter panel(&m_panel);
        panel.setRenderHint(QPainter::Antialiasing);
        panel.setPen(m_dark ? QColor(255, 255, 255, 61) : QColor(0xFFECECEC));
        panel.setBrush(m_dark ? QColor(0xFF424242) : QColor(Qt::white));
        // Half a pixel inwards, so the one-pixel outline falls inside the pixmap instead of being
        // cut in half.
        panel.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    QPainter(this).drawPixmap(0, 0, m_panel);
}

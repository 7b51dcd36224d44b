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

void PopupMenuSurface::setMaximumMenuHeight(int height)
{
    m_maximumHeight = height;
    const int wanted = m_list->sizeHint().height();
    const int shown = std::min(wanted, height);
    m_list->resize(m_list->naturalWidth(), wanted);
    const int bar = shown < wanted ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    setFixedSize(m_list->naturalWidth() + bar, shown);
}

void PopupMenuSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_dark ? QColor(255, 255, 255, 61) : QColor(0xFFECECEC));
    painter.setBrush(m_dark ? QColor(0xFF424242) : QColor(Qt::white));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

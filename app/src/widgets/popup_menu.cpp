#include "widgets/popup_menu.h"

#include "widgets/popup_menu_surface.h"
#include "widgets/popup_menu_window.h"

#include <QVBoxLayout>

PopupMenu::PopupMenu(QList<PopupMenuEntry> items, std::shared_ptr<QList<QSize>> sizes, QWidget* parent)
    : QWidget(parent), m_sizes(std::move(sizes))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    m_surface = new PopupMenuSurface(std::move(items), dark, std::nullopt);
    layout->addWidget(m_surface);
    // Without a route of its own, a tap closes only an enclosing popup menu.
    m_surface->list()->afterTap = [] {
        if (popupMenuCanClose())
            closePopupMenu();
    };
    recordSizes();
}

void PopupMenu::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    recordSizes();
}

void PopupMenu::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    recordSizes();
}

void PopupMenu::recordSizes()
{
    if (!m_sizes)
        return;
    QList<QSize> sizes;
    const int width = m_surface->list()->naturalWidth();
    // Every row spans the column; before the first layout a row's own size means nothing.
    for (QWidget* row : m_surface->list()->rows())
        sizes.append(QSize(width, row->isVisible() ? row->height() : row->sizeHint().height()));
    *m_sizes = sizes;
}

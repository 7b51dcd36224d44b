// The program's popup menu drawn in place, without a popup of its own (the tab bar's tab menus,
// the peer tab page's menu of switches). Records each item's laid-out size.
#pragma once

#include "widgets/popup_menu_item.h"

#include <QList>
#include <QSize>
#include <QWidget>

#include <memory>

class PopupMenuSurface;

class PopupMenu : public QWidget {
    Q_OBJECT
public:
    // `sizes` receives one size per item whenever the menu is laid out.
    PopupMenu(QList<PopupMenuEntry> items, std::shared_ptr<QList<QSize>> sizes, QWidget* parent = nullptr);

    PopupMenuSurface* surface() const { return m_surface; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recordSizes();

    PopupMenuSurface* m_surface = nullptr; // owned by this widget
    std::shared_ptr<QList<QSize>> m_sizes;
};

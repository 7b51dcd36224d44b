// The column of a popup menu's items: 8 free above and below, exactly as wide as its widest item.
#pragma once

#include "widgets/popup_menu_item.h"

#include <QList>
#include <QSize>
#include <QWidget>

#include <functional>

// Owns the items' controls.
class PopupMenuList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVerticalPadding = 8;
    static constexpr int kDefaultHorizontalPadding = 16;

    explicit PopupMenuList(QList<PopupMenuEntry> entries, QWidget* parent = nullptr);

    // Run after an item's tap (the owner closes the menu when it can be closed).
    std::function<void()> afterTap;

    // An open menu built anew: entries are updated by position, a row keeps its hover and its
    // control where the item can update that in place, and the control the user works with (focus,
    // grab, pressed under the pointer) stays in place of its new copy.
    void updateEntries(QList<PopupMenuEntry> entries);

    // Keys: the highlight moves over the enabled items, wrapping; activating it taps that item.
    void moveHighlight(int step);
    bool activateHighlight();
    int highlighted() const { return m_highlight; }

    // The laid-out size of each item, in order.
    QList<QSize> itemSizes() const;
    QList<QWidget*> rows() const { return m_rows; }
    // The natural width of the widest item.
    int naturalWidth() const { return m_naturalWidth; }

private:
    QList<QWidget*> m_rows; // owned by this widget
    int m_naturalWidth = 0;
    int m_highlight = -1;
};

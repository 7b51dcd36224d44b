// The surface of the program's popup menu: the theme's popup-menu shape and colour around the
// item column, scrolling when the column does not fit.
#pragma once

#include "widgets/popup_menu_list.h"

#include <QFrame>
#include <QPixmap>

#include <optional>

class PopupMenuSurface : public QFrame {
    Q_OBJECT
public:
    static constexpr double kDefaultElevation = 8;

    PopupMenuSurface(QList<PopupMenuEntry> entries, bool dark, std::optional<double> elevation,
                     QWidget* parent = nullptr);

    PopupMenuList* list() const { return m_list; }
    double elevation() const { return m_elevation; }
    // Builds the open menu anew (PopupMenuList::updateEntries); the size follows only when it changes.
    void updateEntries(QList<PopupMenuEntry> entries);
    // Limits the height; the items scroll beyond it, with a scroll bar only then.
    void setMaximumMenuHeight(int height);
    // The panel's colours, for an owner whose palette does not tell its theme.
    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PopupMenuList* m_list = nullptr; // owned by this widget
    class QScrollArea* m_scroll = nullptr;
    bool m_dark;
    double m_elevation;
    QPixmap m_panel; // the painted panel, kept while its size, colours and pixel ratio hold
    int m_maximumHeight = QWIDGETSIZE_MAX;
};

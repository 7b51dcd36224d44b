// The program's popup menu over the window: opens at once at the given point, inside the nearest
// display area, exactly as wide as its widest item; closes after a tap or a click outside.
#pragma once

#include "common/completer.h"
#include "common/menu_placement.h"
#include "widgets/popup_menu_item.h"

#include <QWidget>

#include <optional>

class PopupMenuSurface;

// A top-level popup that deletes itself once closed.
class PopupMenuWindow : public QWidget {
    Q_OBJECT
public:
    // Set on a menu closed by Escape or Left.
    static constexpr char kClosedByKeyProperty[] = "closedByKey";

    PopupMenuWindow(QWidget* context, QList<PopupMenuEntry> items, std::optional<double> elevation);

    // Places the menu for `position` (relative to the context's window) and shows it.
    void open(QWidget* context, const RelativeRect& position);
    PopupMenuSurface* surface() const { return m_surface; }
    // A menu kept for further openings (by default it deletes itself once closed); its closed
    // future completes at the first close only.
    void keepAfterClose();
    // Builds the open menu anew in place; its place stays and its size changes only with its items'.
    void updateEntries(QList<PopupMenuEntry> entries);
    // Completes with nothing when the menu closes.
    QCoro::Task<bool> closedFuture() const { return m_closed.future(); }

protected:
    void hideEvent(QHideEvent* event) override;
    // Up and Down move the highlight, Return, Enter, Space and Right activate it, Escape and Left close.
    void keyPressEvent(QKeyEvent* event) override;

private:
    PopupMenuSurface* m_surface = nullptr; // owned by this widget
    Completer<bool> m_closed;
    bool m_kept = false;
};

// A popup around a control of the caller's (a tab's in-place PopupMenu, shown at a point): the
// program's menu items and entries inside close it as they close a popup menu. Deletes itself once
// closed.
class AttachedPopupMenu : public QWidget {
    Q_OBJECT
public:
    explicit AttachedPopupMenu(QWidget* content);
};

// Whether a popup menu (or an attached one) is open that an entry may close.
bool popupMenuCanClose();
// Closes the topmost open popup menu (or attached one).
void closePopupMenu();

// Completes when the menu closes; choices are acted on by the items' own callbacks.
QCoro::Task<> showMenu(QWidget* context, QList<PopupMenuEntry> items, RelativeRect position,
                       std::optional<double> elevation = std::nullopt);

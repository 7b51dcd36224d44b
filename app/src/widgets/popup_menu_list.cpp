/*
 * Builds a column of rows from menu entries, updates it while the menu is open, and turns clicks
 * and keys into item actions. A release inside a row and the activated highlight both end in the
 * row's tap, which runs the item's own action and then, if the item closes the menu, the list's
 * afterTap. That member is looked up at tap time, so the owner may set it after construction. An
 * update walks the new entries by position and reuses a row of the same kind; the highlight is a
 * row index and stays at its position.
 */
#include "widgets/popup_menu_list.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A flat button over the whole item.
class ItemRow : public QWidget {
public:
    // The layout must exist before replace, which sets its margins and adds the control to it.
    ItemRow(PopupMenuItem item, std::function<void()> afterTap) : m_afterTap(std::move(afterTap))
    {
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setSpacing(0);
        replace(std::move(item), false);
    }

    QWidget* child() const { return m_child; }
    bool isActive() const { return m_enabled; }
    void setHighlighted(bool highlighted)
    {
        m_highlighted = highlighted;
        update();
    }
    // As a click: the item's action, then the owner's close when the item closes the menu.
    void tap()
    {
        if (!m_enabled)
            return;
        // The tap may delete this row.
        const auto afterTap = m_closes ? m_afterTap : std::function<void()>();
        if (m_onTap) {
            // Run from a copy: the action may delete this row or give it a new action, which would
            // destroy the function while it runs.
            const auto onTap = m_onTap;
            onTap();
        }
        if (afterTap)
            afterTap();
    }

    // Takes the item's settings and its control. With `keepChild` the control shown stays as it is
    // (a new one is deleted); else the item updates it in place where it can, or replaces it.
    void replace(PopupMenuItem item, bool keepChild)
    {
        m_enabled = item.enabled;
        m_onTap = std::move(item.onTap);
        m_closes = item.closesMenu;
        const int side = PopupMenuList::kDefaultHorizontalPadding;
        const QMargins margins = item.padding.value_or(QMargins(side, 0, side, 0));
        if (layout()->contentsMargins() != margins)
            layout()->setContentsMargins(margins);
        // The new settings apply all the same; only the new control is dropped, and neither
        // `build` nor `update` runs.
        if (keepChild) {
            delete item.child;
        } else if (item.child || !m_child || !item.update || !item.update(m_child)) {
            QWidget* next = item.child ? item.child : item.build ? item.build() : nullptr;
            // Deleting the control also takes it out of the layout. `next` may be null, which
            // leaves the row empty.
            delete m_child;
            m_child = next;
            if (m_child) {
                layout()->addWidget(m_child);
                m_child->show(); // at once in a shown row, so that the sizes count it
            }
        }
        // Rounded up and at least 20: 12 gives 20, 30.2 gives 31. It is a minimum, so a taller
        // control still stretches the row.
        const int height = int(std::ceil(std::max(item.height, PopupMenuItem::kMinHeight)));
        if (minimumHeight() != height)
            setMinimumHeight(height);
        setEnabled(m_enabled);
        const Qt::CursorShape cursorShape = m_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor;
        // A widget without a cursor of its own reports its parent's, so an equal shape alone does
        // not prove that one was set here.
        if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != cursorShape)
            setCursor(cursorShape);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_enabled && (underMouse() || m_highlighted))
            QPainter(this).fillRect(rect(), QColor(0, 0, 0, 15));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // Accepting the press keeps it from the parent and brings the release to this row even when
    // the pointer has left it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // Dragging off the row before letting go cancels the tap.
        if (rect().contains(event->position().toPoint()))
            tap();
    }

private:
    bool m_enabled = true;
    bool m_closes = true;
    bool m_highlighted = false;
    std::function<void()> m_onTap;
    std::function<void()> m_afterTap;
    QWidget* m_child = nullptr; // owned (child)
};

// Whether the user works with `widget` now: it or a control inside it has the focus, the mouse
// grab, or a pressed button under the pointer.
bool inUse(const QWidget* widget)
{
    if (!widget)
        return false;
    const auto inside = [widget](const QWidget* other) {
        return other && (other == widget || widget->isAncestorOf(other));
    };
    return inside(QApplication::focusWidget()) || inside(QWidget::mouseGrabber()) ||
           (QApplication::mouseButtons() != Qt::NoButton && widget->underMouse());
}

class DividerRow : public QWidget {
public:
    explicit DividerRow(double height) { setFixedHeight(std::max(1, int(std::round(height)))); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QColor(0x1F000000));
        const int y = height() / 2;
        painter.drawLine(0, y, width(), y);
    }
};

} // namespace

PopupMenuList::PopupMenuList(QList<PopupMenuEntry> entries, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    column->setSpacing(0);
    // Guards the callback, since an item's action may delete the whole list before afterTap is
    // due.
    const QPointer<PopupMenuList> self(this);
    const auto tapped = [self] {
        if (self && self->afterTap)
            self->afterTap();
    };
    for (PopupMenuEntry& entry : entries) {
        QWidget* row = nullptr;
        if (auto* item = std::get_if<PopupMenuItem>(&entry))
            row = new ItemRow(std::move(*item), tapped);
        else
            row = new DividerRow(std::get<PopupMenuDivider>(entry).height);
        column->addWidget(row);
        m_rows.append(row);
        m_naturalWidth = std::max(m_naturalWidth, row->sizeHint().width());
    }
    setFixedWidth(m_naturalWidth);
}

// For example, item, divider, item updated to item, item: row 0 is updated in place, the divider
// at 1 gives way to a new item row, and row 2 is deleted.
void PopupMenuList::updateEntries(QList<PopupMenuEntry> entries)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    const QPointer<PopupMenuList> self(this);
    const auto tapped = [self] {
        if (self && self->afterTap)
            self->afterTap();
    };
    QList<QWidget*> rows;
    for (int i = 0; i < entries.size(); ++i) {
        QWidget* old = i < m_rows.size() ? m_rows[i] : nullptr;
        QWidget* row = nullptr;
        if (auto* item = std::get_if<PopupMenuItem>(&entries[i])) {
            if (auto* same = dynamic_cast<ItemRow*>(old)) {
                same->replace(std::move(*item), inUse(same->child()));
                row = same;
            } else {
                row = new ItemRow(std::move(*item), tapped);
            }
        } else {
            const double height = std::get<PopupMenuDivider>(entries[i]).height;
            if (auto* same = dynamic_cast<DividerRow*>(old)) {
                same->setFixedHeight(std::max(1, int(std::round(height))));
                row = same;
            } else {
                row = new DividerRow(height);
            }
        }
        if (row != old) {
            if (old) {
                // replaceWidget hands back the old row's layout item, which the caller owns; the
                // row itself is separate and goes next.
                delete column->replaceWidget(old, row);
                delete old;
            } else {
                column->addWidget(row);
            }
            // A new child of a visible widget starts hidden, and the layout leaves hidden rows out
            // of the size computed below.
            row->show();
        }
        rows.append(row);
    }
    // m_rows is still the old list here, so this deletes just the rows beyond the new entries.
    for (int i = entries.size(); i < m_rows.size(); ++i)
        delete m_rows[i];
    m_rows = rows;
    // From zero, so that the column can also become narrower.
    m_naturalWidth = 0;
    for (QWidget* row : m_rows)
        m_naturalWidth = std::max(m_naturalWidth, row->sizeHint().width());
    setFixedWidth(m_naturalWidth);
    adjustSize();
}

void PopupMenuList::moveHighlight(int step)
{
    QList<ItemRow*> active;
    for (QWidget* row : m_rows) {
        if (auto* item = dynamic_cast<ItemRow*>(row); item && item->isActive())
            active.append(item);
    }
    if (active.isEmpty())
        return;
    // No highlight yet, a divider, or a row that is now disabled all give -1, as `active` holds
    // none of them.
    const int current = m_highlight >= 0 && m_highlight < m_rows.size()
                            ? int(active.indexOf(dynamic_cast<ItemRow*>(m_rows[m_highlight])))
                            : -1;
    // Adding the size keeps a step of -1 from going negative: with three active items, 0 goes to
    // (0 - 1 + 3) % 3 = 2, and a step of 1 takes 2 to 0. Without a current item, down starts at
    // the first and up at the last.
    const int next = current < 0 ? (step > 0 ? 0 : int(active.size()) - 1)
                                 : (current + step + int(active.size())) % int(active.size());
    for (ItemRow* item : active)
        item->setHighlighted(item == active[next]);
    // An index into all rows, dividers and disabled items included, not into `active`.
    m_highlight = int(m_rows.indexOf(active[next]));
}

bool PopupMenuList::activateHighlight()
{
    // An update may have left fewer rows than the highlight's index.
    if (m_highlight < 0 || m_highlight >= m_rows.size())
        return false;
    auto* item = dynamic_cast<ItemRow*>(m_rows[m_highlight]);
    if (!item || !item->isActive())
        return false;
    // The tap may delete this list, so no member is used after it.
    item->tap();
    return true;
}

QList<QSize> PopupMenuList::itemSizes() const
{
    QList<QSize> sizes;
    for (const QWidget* row : m_rows)
        sizes.append(row->size());
    return sizes;
}

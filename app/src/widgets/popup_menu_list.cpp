#include "widgets/popup_menu_list.h"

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
    ItemRow(PopupMenuItem item, std::function<void()> afterTap)
        : m_enabled(item.enabled), m_onTap(std::move(item.onTap)),
          m_afterTap(item.closesMenu ? std::move(afterTap) : std::function<void()>())
    {
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        const int side = PopupMenuList::kDefaultHorizontalPadding;
        row->setContentsMargins(item.padding.value_or(QMargins(side, 0, side, 0)));
        row->setSpacing(0);
        if (item.child)
            row->addWidget(item.child);
        setMinimumHeight(int(std::ceil(std::max(item.height, PopupMenuItem::kMinHeight))));
        setEnabled(m_enabled);
        if (m_enabled)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_enabled && underMouse())
            QPainter(this).fillRect(rect(), QColor(0, 0, 0, 15));
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        if (!m_enabled || !rect().contains(event->position().toPoint()))
            return;
        const auto afterTap = m_afterTap; // the tap may delete this row
        if (m_onTap)
            m_onTap();
        if (afterTap)
            afterTap();
    }

private:
    bool m_enabled;
    std::function<void()> m_onTap;
    std::function<void()> m_afterTap;
};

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

QList<QSize> PopupMenuList::itemSizes() const
{
    QList<QSize> sizes;
    for (const QWidget* row : m_rows)
        sizes.append(row->size());
    return sizes;
}

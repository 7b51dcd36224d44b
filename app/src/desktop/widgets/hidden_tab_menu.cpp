/*
 * Turns the list of hidden tabs into popup menu items, each with a row widget that draws its own
 * close icon. The row tracks hover and the last pointer position, and both painting and clicks are
 * decided from these through closeHot. Mouse events it ignores go on to its parent, which is how a
 * click beside the icon reaches the menu item.
 */
#include "desktop/widgets/hidden_tab_menu.h"

#include "common/app_assets.h"
#include "common/svg_color.h"
#include "widgets/popup_menu_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

HiddenTabRow::HiddenTabRow(TabMenuEntry entry, QWidget* parent) : QWidget(parent), m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("hiddenTabRow"));
    setFixedHeight(kRowHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(0);
    m_label = new QLabel(m_entry.text, this);
    m_label->setTextFormat(Qt::PlainText);
    // Mouse events over the text go to the row itself, so m_pointer is in the row's coordinates.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_label, 1);
    // Keeps the text clear of the icon: in a row 200 wide the label ends at 200 - 8 - 24 = 168,
    // and the icon starts at 200 - 16 - 8 = 176.
    row->addSpacing(8 + kIconSize);
}

QString HiddenTabRow::text() const
{
    return m_label->text();
}

QRect HiddenTabRow::closeRect() const
{
    return {width() - kIconSize - 8, (height() - kIconSize) / 2, kIconSize, kIconSize};
}

bool HiddenTabRow::closeShown() const
{
    return m_hover && bool(m_entry.onClose);
}

bool HiddenTabRow::closeHot() const
{
    return closeShown() && closeRect().contains(m_pointer);
}

void HiddenTabRow::paintEvent(QPaintEvent*)
{
    if (!closeShown())
        return;
    QPainter painter(this);
    const QColor colour =
        closeHot() ? QColor::fromRgba(kCloseHoverColor) : palette().color(QPalette::WindowText);
    painter.drawPixmap(closeRect().topLeft(),
                       renderSvg(assetPath(QStringLiteral("assets/icons/close.svg")),
                                 QSize(kIconSize, kIconSize), svgColor(colour), devicePixelRatioF()));
}

void HiddenTabRow::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    // Taken here as well as on moves, so that the first paint after entering already has the right
    // icon colour.
    m_pointer = event->position().toPoint();
    update();
}

void HiddenTabRow::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void HiddenTabRow::mouseMoveEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    update();
    event->ignore();
}

void HiddenTabRow::mousePressEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    // Taking the press keeps its release here; elsewhere the menu item takes both.
    if (event->button() == Qt::LeftButton && closeHot())
        event->accept();
    else
        event->ignore();
}

void HiddenTabRow::mouseReleaseEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    // The position is checked again, so a press on the icon that is released elsewhere closes
    // nothing. Passing closeHot also means onClose is set and can be called.
    if (event->button() != Qt::LeftButton || !closeHot()) {
        event->ignore();
        return;
    }
    event->accept();
    const auto onClose = m_entry.onClose; // closing the menu deletes this row
    onClose();
    closePopupMenu();
}

QList<PopupMenuEntry> hiddenTabMenuItems(std::vector<TabMenuEntry> entries)
{
    QList<PopupMenuEntry> items;
    for (TabMenuEntry& entry : entries) {
        PopupMenuItem item;
        item.height = HiddenTabRow::kRowHeight;
        item.padding = QMargins(12, 0, 0, 0);
        // Must be copied before the entry is moved into the row on the next line, which leaves its
        // functions unspecified.
        item.onTap = entry.onTap;
        item.child = new HiddenTabRow(std::move(entry));
        items.append(item);
    }
    return items;
}

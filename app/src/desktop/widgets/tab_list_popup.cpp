/*
 * Shows tabs as a popup list in which a click runs the entry's action and then closes the list.
 * The popup builds one row per entry and hands it a callback to its own close(), which also
 * deletes popup and rows. Rows track hover and pointer themselves, and one test, closeHot(),
 * decides both the icon's colour and which action a release runs.
 */
#include "desktop/widgets/tab_list_popup.h"

#include "common/app_assets.h"
#include "common/svg_color.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// One entry: the label and, while hovered and closable, a close icon that turns red under the pointer.
class TabListRow : public QWidget {
public:
    TabListRow(TabMenuEntry entry, std::function<void()> closeMenu, QWidget* parent)
        : QWidget(parent), m_entry(std::move(entry)), m_closeMenu(std::move(closeMenu))
    {
        setObjectName(QStringLiteral("tabListRow"));
        setFixedHeight(TabListPopup::kRowHeight);
        // Moves are needed without a pressed button too, or the close icon would not turn red on
        // hover.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 8, 0);
        auto* label = new QLabel(m_entry.text, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, 1);
        // Keeps the text clear of the close icon, which is painted and not laid out. Together with
        // the right margin of 8 it must match closeRect().
        row->addSpacing(kIcon);
    }

    // A row 180 px wide and 32 px high gives x = 180 - 16 - 8 = 156 and y = (32 - 16) / 2 = 8.
    QRect closeRect() const { return {width() - kIcon - 8, (height() - kIcon) / 2, kIcon, kIcon}; }
    bool closeShown() const { return m_hover && bool(m_entry.onClose); }
    bool closeHot() const { return closeShown() && closeRect().contains(m_pointer); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_hover)
            painter.fillRect(rect(), palette().color(QPalette::Midlight));
        if (closeShown()) {
            const QColor colour = closeHot() ? QColor::fromRgba(TabListPopup::kCloseHoverColor)
                                             : palette().color(QPalette::WindowText);
            painter.drawPixmap(closeRect().topLeft(),
                               renderSvg(assetPath(QStringLiteral("assets/icons/close.svg")),
                                         QSize(kIcon, kIcon), svgColor(colour), devicePixelRatioF()));
        }
    }
    void enterEvent(QEnterEvent*) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        m_hover = false;
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_pointer = event->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // closeHot() tests the stored position, so the release's own is stored first. An entry
        // without onClose is never hot, and a click at its right end counts as a tap.
        m_pointer = event->position().toPoint();
        const auto action = closeHot() ? m_entry.onClose : m_entry.onTap;
        const auto closeMenu = m_closeMenu;
        if (action)
            action();
        closeMenu();
    }

private:
    static constexpr int kIcon = 16;
    TabMenuEntry m_entry;
    std::function<void()> m_closeMenu;
    bool m_hover = false;
    QPoint m_pointer;
};

} // namespace

TabListPopup::TabListPopup(std::vector<TabMenuEntry> entries, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // The deletion is deferred, so a row can close the popup from within its own event handler.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (TabMenuEntry& entry : entries)
        column->addWidget(new TabListRow(
            std::move(entry), [this] { close(); }, this));
    setMinimumWidth(180);
}

TabListPopup* TabListPopup::showAt(QPoint globalPos, std::vector<TabMenuEntry> entries)
{
    auto* popup = new TabListPopup(std::move(entries));
    popup->adjustSize();
    popup->move(globalPos);
    popup->show();
    return popup;
}

QList<QWidget*> TabListPopup::rows() const
{
    // Relies on the object name set in the row's constructor; both strings have to stay equal.
    return findChildren<QWidget*>(QStringLiteral("tabListRow"));
}

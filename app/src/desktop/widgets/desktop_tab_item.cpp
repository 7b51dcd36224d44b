/*
 * Draws one tab of the strip and turns clicks on it into selecting, closing or opening its menu.
 * The constructor copies what it needs from the tab's description and fixes the selected state and
 * index, so a change of either needs a new item. Hovering goes through setHover, which passes the
 * state on to the close icon. Clicks end in calls to the controller or the tab's own callbacks,
 * which can cause this item to be deleted, so callbacks are copied before they are run.
 */
#include "desktop/widgets/desktop_tab_item.h"

#include "common/app_assets.h"
#include "common/svg_color.h"
#include "common/text_utils.h"
#include "models/desktop_tab_controller.h"
#include "models/my_theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The tab's round close icon: shown only while its tab is hovered, its slot always kept.
class TabCloseButton : public QWidget {
public:
    TabCloseButton(MyTheme& theme, bool selected, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), m_theme(theme), m_selected(selected), m_onClick(std::move(onClick))
    {
        setFixedSize(DesktopTabItem::kCloseSlot, DesktopTabItem::kCloseSlot);
        // Makes Qt repaint on enter and leave, which the hover circle needs because paintEvent
        // reads underMouse.
        setAttribute(Qt::WA_Hover);
    }

    bool shown = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Only the drawing stops; the widget keeps its fixed size, so the tab does not change
        // width when the icon appears.
        if (!shown)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const TabbarTheme& colours = m_theme.tabbar();
        if (underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours.closeHoverColor);
            painter.drawEllipse(rect());
        }
        const QColor colour = m_selected ? colours.selectedIconColor : colours.unselectedIconColor;
        painter.drawPixmap(0, 0,
                           renderSvg(assetPath(QStringLiteral("assets/icons/close.svg")), size(),
                                     svgColor(colour), devicePixelRatioF()));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // While the icon is hidden its slot acts as part of the tab: the ignored press moves up to
        // the tab and can select it.
        if (shown && event->button() == Qt::LeftButton)
            event->accept();
        else
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Sliding off the icon before releasing cancels the close. The tab does nothing with the
        // ignored release either, since it never saw the press.
        if (!shown || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return event->ignore();
        event->accept();
        // Closing can destroy this button and m_onClick with it, so the call runs from a copy.
        const auto onClick = m_onClick;
        onClick();
    }

private:
    MyTheme& m_theme;
    bool m_selected;
    std::function<void()> m_onClick;
};

} // namespace

DesktopTabItem::DesktopTabItem(const TabInfo& tab, int index, Context context, QWidget* parent)
    : QWidget(parent), m_controller(context.controller), m_theme(context.theme), m_key(tab.key),
      m_index(index), m_closable(tab.closable), m_onClose(tab.onClose), m_onTap(tab.onTap),
      m_openMenu(context.openMenu), m_selectedBorderColor(context.options.selectedBorderColor),
      m_selected(context.selected), m_nextSelected(context.nextSelected)
{
    const bool mainType =
        m_controller.tabType() == DesktopTabType::main || m_controller.tabType() == DesktopTabType::install;
    // The same heights as the bar in DesktopTab: 27 where a divider takes the last pixel, 28
    // elsewhere.
    setFixedHeight(mainType ? 27 : 28);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    const TabbarTheme& colours = m_theme.tabbar();

    QLabel* icon = nullptr;
    // An icon needs both variants; with only one of them the tab shows just its label.
    if (tab.selectedIcon && tab.unselectedIcon) {
        icon = new QLabel;
        const QIcon& source = m_selected ? *tab.selectedIcon : *tab.unselectedIcon;
        QPixmap pixmap = source.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF());
        SvgColorFilter{m_selected ? colours.selectedTabIconColor : colours.unselectedTabIconColor}.apply(
            pixmap);
        icon->setPixmap(pixmap);
        icon->setFixedSize(kIconSize, kIconSize);
    }
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText); // the peer's name and alias
    const int maxWidth = context.options.maxLabelWidth;
    // Cut to the maximum width in pixels with an ellipsis at the end; the tooltip carries its own
    // text and is not shortened here.
    label->setText(label->fontMetrics().elidedText(context.labelText, Qt::ElideRight, maxWidth));
    label->setMaximumWidth(maxWidth);
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(plainToolTip(context.tooltip));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     m_selected ? colours.selectedTextColor : colours.unselectedTextColor);
    label->setPalette(palette);
    // HexArgb writes the alpha channel into the style sheet, which the default name format would
    // drop.
    label->setStyleSheet(QStringLiteral("color: %1;")
                             .arg((m_selected ? colours.selectedTextColor : colours.unselectedTextColor)
                                      .name(QColor::HexArgb)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(4);
    QWidget* content = nullptr;
    if (context.options.tabBuilder) {
        // The builder gets the icon, which may be null, and the label, both still without a
        // parent; it has to place them in the widget it returns.
        content = context.options.tabBuilder(m_key, icon, label, TabThemeConf{kIconSize});
    } else {
        content = new QWidget;
        auto* inner = new QHBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(5);
        if (icon)
            inner->addWidget(icon);
        inner->addWidget(label);
    }
    // Not transparent for the mouse: its tooltips (the label's, the connection badge's) show on hover,
    // and the presses its parts ignore reach the tab.
    row->addWidget(content, 0, Qt::AlignCenter);
    // The handler can capture this because the button is a child of the tab and is destroyed with
    // it.
    m_closeButton = new TabCloseButton(
        m_theme, m_selected, [this] { closeTab(); }, this);
    row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    // The separator's pixel.
    row->addSpacing(1);
    // A tab made under the pointer (after a rebuild) starts hovered.
    m_hover = rect().contains(mapFromGlobal(QCursor::pos())) && underMouse();
}

bool DesktopTabItem::closeVisible() const
{
    return m_hover && m_closable;
}

void DesktopTabItem::setHover(bool hover)
{
    m_hover = hover;
    // The cast relies on the constructor storing a TabCloseButton in this member. The icon holds
    // its own copy of the state and is a separate widget, so both need an update.
    static_cast<TabCloseButton*>(m_closeButton)->shown = closeVisible();
    m_closeButton->update();
    update();
}

void DesktopTabItem::closeTab()
{
    if (m_onClose) {
        // A tab with its own close callback is not removed here; that is left to the callback. It
        // is copied because it may lead to this tab's deletion.
        const auto onClose = m_onClose;
        onClose();
    } else {
        // The index is the one given at construction, so it names the right tab only while the
        // strip is rebuilt whenever tabs move.
        m_controller.remove(m_index);
    }
}

void DesktopTabItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TabbarTheme& colours = m_theme.tabbar();
    if (m_selected) {
        painter.fillRect(rect(), colours.selectedTabBackgroundColor);
        if (m_selectedBorderColor)
            painter.fillRect(QRect(0, height() - 1, width(), 1), *m_selectedBorderColor);
    }
    // Drawn last, over the selected background, in the rightmost pixel column and about half the
    // height: a 28 pixel tab gets a line from y 7 that is 14 long.
    if (separatorVisible())
        painter.fillRect(QRect(width() - 1, height() / 4, 1, height() / 2), colours.dividerColor);
}

void DesktopTabItem::enterEvent(QEnterEvent*)
{
    setHover(true);
}

void DesktopTabItem::leaveEvent(QEvent*)
{
    setHover(false);
}

void DesktopTabItem::mousePressEvent(QMouseEvent* event)
{
    // Taken here, so a press on a tab neither drags nor maximises the window.
    event->accept();
    // The menu opens on the press, not the release, and m_pressed is left alone, so a right click
    // does not select the tab.
    if (event->button() == Qt::RightButton) {
        if (m_openMenu)
            m_openMenu(m_key, event->globalPosition().toPoint());
        return;
    }
    m_pressed = event->button() == Qt::LeftButton;
}

void DesktopTabItem::mouseMoveEvent(QMouseEvent* event)
{
    // Keeps the move from passing up to the window's drag area.
    event->accept();
}

void DesktopTabItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Both the press and the release must fall on the tab, so dragging off it before letting go
    // selects nothing.
    if (!m_pressed || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    m_pressed = false;
    // The tab's own callback runs after the jump, from this copy, so it does not depend on the
    // tab's members.
    const auto onTap = m_onTap;
    // Selecting rebuilds the strip and deletes this tab later; nothing of it is used after.
    m_controller.jumpTo(m_index, true);
    if (onTap)
        onTap();
}

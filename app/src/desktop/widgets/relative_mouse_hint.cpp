/*
 * Builds a small badge with a drawn mouse icon and a text, then shows or hides it as a whole. Tab
 * changes and changes of the mode map both lead to refresh, which works out the visibility from
 * the current state of both.
 */
#include "desktop/widgets/relative_mouse_hint.h"

#include "desktop/pages/remote_page.h"
#include "models/desktop_tab_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

RelativeMouseModeHint::RelativeMouseModeHint(DesktopTabController& tabs,
                                             Observable<QMap<QString, bool>>& modes, const QString& text,
                                             QWidget* parent)
    : QWidget(parent), m_tabs(&tabs), m_modes(modes)
{
    setObjectName(QStringLiteral("relativeMouseModeHint"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background: #FF9800; color: white; border-radius: 4px;"));
    // A mouse, then the way out.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 2 the pixmap has 24 by 32 device pixels, yet drawing still uses 12 by 16
    // logical units, so the icon stays sharp.
    QPixmap mouse(QSize(12, 16) * ratio);
    mouse.setDevicePixelRatio(ratio);
    mouse.fill(Qt::transparent);
    QPainter painter(&mouse);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 9, 13), 4.5, 4.5);
    painter.drawLine(QPointF(6, 3.5), QPointF(6, 6.5));
    painter.end();
    auto* icon = new QLabel;
    icon->setPixmap(mouse);
    row->addWidget(icon);
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPointSizeF(9);
    label->setFont(font);
    row->addWidget(label);
    connect(&tabs, &DesktopTabController::stateChanged, this, &RelativeMouseModeHint::refresh);
    m_modesChanged = modes.subscribe([this](const QMap<QString, bool>&) { refresh(); });
    refresh();
}

void RelativeMouseModeHint::refresh()
{
    bool shown = false;
    // The pointer turns null once the controller is destroyed, and the badge then hides.
    if (m_tabs) {
        const DesktopTabState& state = m_tabs->state();
        const int selected = state.selected;
        if (selected >= 0 && selected < int(state.tabs.size())) {
            const TabInfo& tab = state.tabs[std::size_t(selected)];
            // Both must hold: the page is a RemotePage and its key is flagged. A key absent from
            // the map counts as false.
            shown = dynamic_cast<RemotePage*>(tab.page.widget()) && m_modes.value().value(tab.key, false);
        }
    }
    setVisible(shown);
}

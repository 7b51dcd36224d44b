/*
 * Paints a rounded background in currentColour, with the icon as a child widget on top. Entering
 * and leaving set m_hovered, which picks the colour, and start or stop the tooltip timer. Clicks
 * go to the onPressed function, and an empty one is ignored.
 */
#include "widgets/menu_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolTip>

MenuButton::MenuButton(std::function<void()> onPressed, QColor colour, QColor hoverColour, QWidget* icon,
                       QString tooltip, QMargins padding, QWidget* parent)
    : QAbstractButton(parent), m_colour(colour), m_hoverColour(hoverColour), m_tooltip(std::move(tooltip))
{
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    if (icon) {
        // Lets the mouse through the icon, so presses on it reach the button.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }
    connect(this, &QAbstractButton::clicked, this, [onPressed] {
        if (onPressed)
            onPressed();
    });
    // Single shot, so each entry gives at most one tooltip; a pointer that leaves after 200 ms
    // gets none.
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelay);
    connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
        if (m_hovered && !m_tooltip.isEmpty())
            QToolTip::showText(mapToGlobal(rect().bottomLeft()), m_tooltip, this);
    });
}

void MenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentColour());
    painter.drawRoundedRect(rect(), 8, 8);
}

void MenuButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    m_tooltipTimer.start();
    update();
}

void MenuButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    // Covers both cases: a tooltip still waiting is cancelled, one already showing is hidden.
    m_tooltipTimer.stop();
    QToolTip::hideText();
    update();
}

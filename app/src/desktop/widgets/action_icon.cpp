/*
 * Draws an SVG icon centred in a fixed square and turns a left press and release inside it into a
 * tap. Enter and leave events set the hover flag, from which painting picks the colours and the
 * timer decides on the tooltip. Colours are looked up at paint time, so a theme change needs just
 * a repaint.
 */
#include "desktop/widgets/action_icon.h"

#include "common/app_assets.h"
#include "common/material_colors.h"
#include "common/svg_color.h"
#include "models/my_theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

ActionIcon::ActionIcon(Config config, MyTheme& theme, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_theme(theme)
{
    setFixedSize(m_config.boxSize, m_config.boxSize);
    // A button without a tap action is disabled from the start.
    setEnabled(bool(m_config.onTap));
    setAttribute(Qt::WA_Hover);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelayMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
        if (m_hover && !m_config.message.isEmpty())
            QToolTip::showText(QCursor::pos(), m_config.message, this);
    });
    connect(&m_theme, &MyTheme::changed, this, qOverload<>(&QWidget::update));
}

QColor ActionIcon::currentIconColor() const
{
    // Tested first, so a close button without an action stays grey under the pointer too.
    if (!m_config.onTap)
        return material::color(material::kGrey);
    if (m_config.isClose && m_hover)
        return material::color(material::kWhite);
    return m_theme.tabbar().unselectedIconColor;
}

QColor ActionIcon::currentBackground() const
{
    if (!m_hover || !m_config.onTap)
        return Qt::transparent;
    return m_config.isClose ? QColor::fromRgba(kCloseHoverBackground) : m_theme.tabbar().hoverColor;
}

void ActionIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentBackground());
    const int size = m_config.iconSize;
    // Rendered for the screen's pixel ratio to stay sharp on scaled displays.
    const QPixmap icon = renderSvg(assetPath(m_config.iconAsset), QSize(size, size),
                                   svgColor(currentIconColor()), devicePixelRatioF());
    // Integer division: a 12 px icon in a 27 px box starts at 7, leaving 8 px on the far side.
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2, icon);
}

void ActionIcon::enterEvent(QEnterEvent*)
{
    m_hover = true;
    m_tooltipTimer.start();
    update();
}

void ActionIcon::leaveEvent(QEvent*)
{
    // Leaving also drops a started press and stops a tooltip that is still waiting.
    m_hover = false;
    m_pressed = false;
    m_tooltipTimer.stop();
    QToolTip::hideText();
    update();
}

void ActionIcon::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_config.onTap)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Runs on the press, ahead of any tap, and gets screen coordinates.
    if (m_config.onTapDown)
        m_config.onTapDown(event->globalPosition().toPoint());
    event->accept();
}

void ActionIcon::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the box cancels the tap, even though the widget still receives the
    // release.
    const bool clicked =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (!clicked)
        return QWidget::mouseReleaseEvent(event);
    event->accept();
    // The callback may delete this button (a rebuild of the bar): copy it first.
    const auto onTap = m_config.onTap;
    // Must stay the last statement, as no member may be touched after it.
    onTap();
}

#include "widgets/toolbar/toolbar_theme.h"

#include "common/color_lerp.h"
#include "common/theme_data.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace {

QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

const ThemeData& ToolbarTheme::themeOf(const QWidget* widget)
{
    static const ThemeData light = ThemeData::light();
    static const ThemeData dark = ThemeData::dark();
    // A style sheet resets the palette below it: the toolbar names its theme on its root.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant named = w->property(kDarkProperty);
        if (named.isValid())
            return named.toBool() ? dark : light;
    }
    const bool isDark = widget && widget->palette().color(QPalette::Window).lightness() < 128;
    return isDark ? dark : light;
}

QColor ToolbarTheme::borderColor(const ThemeData& theme)
{
    return theme.color.border;
}

QColor ToolbarTheme::dividerColor(const ThemeData& theme)
{
    return theme.color.divider;
}

QString ToolbarTheme::defaultMenuStyle(const ThemeData& theme, const QString& name)
{
    const QMargins p = menuPadding;
    return QStringLiteral("#%1 { border: 1px solid %2; border-radius: %3px; padding: %4px %5px %6px %7px; "
                          "background: %8; }")
        .arg(name, rgba(borderColor(theme)))
        .arg(menuBorderRadius)
        .arg(p.top())
        .arg(p.right())
        .arg(p.bottom())
        .arg(p.left())
        .arg(rgba(theme.popupMenuBackground.value_or(theme.isDark ? QColor(0xFF424242) : QColor(Qt::white))));
}

QString ToolbarTheme::defaultMenuButtonStyle()
{
    return QStringLiteral("background: transparent; padding: 0px; border: none;");
}

QString ToolbarTheme::themeData(const ThemeData& theme)
{
    return QStringLiteral(
               "QWidget[toolbarMenuEntry=\"true\"] { min-width: 64px; min-height: 32px; "
               "font-weight: 400; border-radius: 3px; }\n"
               "QFrame[toolbarDivider=\"true\"] { background: %1; margin: %2px 0px; }\n"
               "QWidget[toolbarMenuBar=\"true\"] { background: %3; padding: 0px; border-radius: 0px; }")
        .arg(rgba(dividerColor(theme)))
        .arg(dividerSpaceToAction / 2)
        .arg(rgba(theme.menuBarBackground));
}

QWidget* ToolbarTheme::borderWrapper(const ThemeData& theme, QWidget* child, double radius)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("toolbarBorder"));
    frame->setStyleSheet(QStringLiteral("#toolbarBorder { border: 1px solid %1; border-radius: %2px; }")
                             .arg(rgba(borderColor(theme)))
                             .arg(radius));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(child);
    return frame;
}

QString RectValueThumbShape::text(double t) const
{
    if (valueText)
        return valueText(t) + unit;
    const double value = min + t * (max - min);
    return QString::number(static_cast<long long>(std::round(value))) + unit;
}

void RectValueThumbShape::paint(QPainter& painter, QPointF centre, double t, double enable,
                                std::optional<QColor> thumb, std::optional<QColor> disabledThumb) const
{
    std::optional<QColor> color;
    if (thumb && disabledThumb)
        color = lerpColor(*disabledThumb, *thumb, enable);
    if (!color)
        color = thumb;
    const QColor fill = color.value_or(QColor(0xFF448AFF));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QRectF box(centre.x() - width / 2, centre.y() - height / 2, width, height);
    painter.drawRoundedRect(box, radius, radius);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF textBox(centre.x() - 24, box.top(), 48, height);
    painter.drawText(textBox, Qt::AlignCenter, painter.fontMetrics().elidedText(text(t), Qt::ElideNone, 48));
    painter.restore();
}

// The session toolbar's fixed colours, menu styles and the style its row lays over everything in it,
// and the value thumb of its sliders.
#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QWidget;
struct ThemeData;

namespace toolbar {

// Background while the pointer is away, and over the button; the pair tells the button's state.
struct ColorPair {
    QColor normal;
    QColor hovered;
};
inline const ColorPair kActivePair{QColor(0xFF2C8CFF), QColor(0xFF0071FF)};
inline const ColorPair kInactivePair{QColor(0xFF424242), QColor(0xFF303030)};
inline const ColorPair kEndingPair{QColor(0xFFFF5252), QColor(0xFFF44336)};

} // namespace toolbar

struct ToolbarTheme {
    static constexpr double menuBorderRadius = 5;
    static constexpr QMargins menuPadding{4, 12, 4, 12};
    static constexpr int dividerSpaceToAction = 8;

    // Set on a toolbar's root to the theme it is drawn in (true: dark).
    static constexpr char kDarkProperty[] = "toolbarDark";

    // The theme the control is drawn in: the nearest root's, else its palette's window colour tells.
    static const ThemeData& themeOf(const QWidget* widget);
    static QColor borderColor(const ThemeData& theme);
    static QColor dividerColor(const ThemeData& theme);
    // A menu panel's style sheet, for an object named `name`.
    static QString defaultMenuStyle(const ThemeData& theme, const QString& name);
    // An icon submenu button: transparent, no padding.
    static QString defaultMenuButtonStyle();
    // What the row lays over everything in it: menu entries at least 64 x 32, normal weight,
    // radius 3; dividers in the divider colour; menu bars flat, square, in the theme's menu-bar colour.
    static QString themeData(const ThemeData& theme);
    // Wraps `child` in a 1-wide border in the border colour with the given corner radius.
    static QWidget* borderWrapper(const ThemeData& theme, QWidget* child, double radius);
};

// The thumb of the toolbar's sliders, showing the value inside it.
struct RectValueThumbShape {
    static constexpr double width = 52;
    static constexpr double height = 24;
    static constexpr double radius = 4;

    double min = 0;
    double max = 100;
    QString unit;
    std::function<QString(double)> valueText; // from the normalised position

    QSizeF preferredSize() const { return {width, height}; }
    // The text shown at the normalised position t.
    QString text(double t) const;
    // `thumb` and `disabledThumb` are the slider theme's colours; `enable` runs from 0 to 1.
    void paint(QPainter& painter, QPointF centre, double t, double enable, std::optional<QColor> thumb,
               std::optional<QColor> disabledThumb) const;
};

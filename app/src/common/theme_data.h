// One of the two themes as a table of values, and the palette and style sheet made from it.
#pragma once

#include "common/color_theme_extension.h"
#include "common/tabbar_theme.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

struct ThemeTextStyle {
    std::optional<QColor> color; // none: the theme's default text colour
    double size = 14;
    double height = 0; // line height as a multiple of the size; 0: the font's own
    int weight = 400;
};

struct ThemeButtonStyle {
    std::optional<QColor> background;
    std::optional<QColor> text;
    std::optional<QColor> disabledText;
    std::optional<QColor> disabledBackground;
    std::optional<QColor> border;
    double borderWidth = 0;
    double radius = 8;
};

struct ThemeData {
    bool isDark = false;

    // Colour scheme.
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, background,
        onBackground;

    QColor scaffoldBackground;
    QColor dialogBackground;
    QColor cardColor;
    QColor hoverColor;
    std::optional<QColor> hintColor;

    double dialogElevation = 15;
    double dialogRadius = 18;
    QColor dialogBorder;

    QColor inputFill;
    double inputRadius = 8;

    ThemeTextStyle titleLarge{std::nullopt, 19};
    ThemeTextStyle titleSmall{std::nullopt, 14};
    ThemeTextStyle bodyMedium{std::nullopt, 14, 1.25};
    ThemeTextStyle bodySmall{std::nullopt, 12, 1.25};
    ThemeTextStyle labelLarge{std::nullopt, 16};

    ThemeButtonStyle textButton;
    ThemeButtonStyle raisedButton;
    ThemeButtonStyle outlinedButton;
    double checkBoxRadius = 5;
    double listTileRadius = 5;

    QColor pageTabLabel;
    QColor menuBarBackground;
    std::optional<QColor> popupMenuBackground;
    QColor popupMenuBorder;
    double popupMenuRadius = 8;
    int tooltipWaitMs = 1500;

    double scrollbarThickness = 6;
    double scrollbarMargin = 4;
    QColor scrollThumbDragged, scrollThumbHovered, scrollThumb;

    ColorThemeExtension color;
    TabbarTheme tabbar;

    static ThemeData light();
    static ThemeData dark();

    // The theme's default text colour (black87 on light, white on dark).
    QColor textColor() const;
    QPalette palette() const;
    QString styleSheet() const;
};

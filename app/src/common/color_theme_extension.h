// The program's own colours of banners, toasts, toolbars and lists, per theme.
#pragma once

#include <QColor>

#include <array>

struct ColorThemeExtension {
    QColor border;
    QColor fieldBorder;
    QColor toolbarBorder;
    QColor highlight;
    QColor dragIndicator;
    QColor shadow;
    QColor errorBannerBackground;
    QColor currentUserColor;
    QColor toastBackground;
    QColor toastText;
    QColor divider;

    static ColorThemeExtension light();
    static ColorThemeExtension dark();

    // Each colour from this one's towards `other`'s at t; without another extension, this one.
    ColorThemeExtension lerp(const ColorThemeExtension* other, double t) const;

    bool operator==(const ColorThemeExtension&) const = default;

private:
    static std::array<QColor ColorThemeExtension::*, 11> members();
};

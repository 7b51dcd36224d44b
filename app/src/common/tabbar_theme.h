// The colours of a window's tab bar, per theme.
#pragma once

#include <QColor>

#include <array>

struct TabbarTheme {
    QColor selectedTabIconColor;
    QColor unselectedTabIconColor;
    QColor selectedTextColor;
    QColor unselectedTextColor;
    QColor selectedIconColor;
    QColor unselectedIconColor;
    QColor dividerColor;
    QColor hoverColor;
    QColor closeHoverColor;
    QColor selectedTabBackgroundColor;

    static TabbarTheme light();
    static TabbarTheme dark();

    // Each colour from this one's towards `other`'s at t; without another theme, this one.
    TabbarTheme lerp(const TabbarTheme* other, double t) const;

    bool operator==(const TabbarTheme&) const = default;

private:
    static std::array<QColor TabbarTheme::*, 10> members();
};

/*
 * Supplies the light and dark tab bar colours and blends between two such sets. The blend walks a
 * list of member pointers, so that list and the struct's fields have to stay in step.
 */
#include "common/tabbar_theme.h"

#include "common/color_lerp.h"
#include "common/material_colors.h"

using material::color;

TabbarTheme TabbarTheme::light()
{
    // The values are matched to the fields by position, in declaration order; a field inserted in
    // the struct shifts every colour after it, here and in dark().
    return {color(0xFF0071FF),        color(0xFFA2CBF1),         color(material::kBlack),
            color(0xFF707070),        color(0xFF1A1A1A),         color(0xFF606060),
            color(0xFFEEEEEE),        color(material::kWhite54), color(material::kWhite),
            color(material::kWhite54)};
}

TabbarTheme TabbarTheme::dark()
{
    return {color(0xFF0071FF),        color(0xFF1E4162),         color(material::kWhite),
            color(0xFFC0C0C0),        color(0xFFC0C0C0),         color(material::kWhite),
            color(0xFF404040),        color(material::kBlack26), color(material::kBlack),
            color(material::kBlack26)};
}

std::array<QColor TabbarTheme::*, 10> TabbarTheme::members()
{
    // A colour left out of this list would not be blended: lerp() would keep this theme's value
    // for it at any t.
    return {&TabbarTheme::selectedTabIconColor, &TabbarTheme::unselectedTabIconColor,
            &TabbarTheme::selectedTextColor,    &TabbarTheme::unselectedTextColor,
            &TabbarTheme::selectedIconColor,    &TabbarTheme::unselectedIconColor,
            &TabbarTheme::dividerColor,         &TabbarTheme::hoverColor,
            &TabbarTheme::closeHoverColor,      &TabbarTheme::selectedTabBackgroundColor};
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme* other, double t) const
{
    if (!other)
        return *this;
    TabbarTheme result = *this;
    for (const auto member : members())
        result.*member = lerpColor(this->*member, other->*member, t);
    return result;
}

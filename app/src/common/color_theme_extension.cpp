/*
 * Builds the light and dark colour sets and blends between them. light() and dark() fill the
 * struct by position, so their values must stay in the order the fields are declared. lerp() walks
 * the member pointers from members() and mixes each colour through lerpColor.
 */
#include "common/color_theme_extension.h"

#include "common/color_lerp.h"
#include "common/material_colors.h"

using material::color;

ColorThemeExtension ColorThemeExtension::light()
{
    // Made before the list because setAlphaF changes a colour in place; it goes in as the ninth
    // value, toastBackground.
    QColor toastBackground = color(material::kBlack);
    toastBackground.setAlphaF(0.6);
    return {color(0xFFCCCCCC),       color(0xFFBBBBBB),         color(material::kBlack26),
            color(0xFFE5E5E5),       color(material::kGrey800), color(material::kBlack),
            color(0xFFFDEEEB),       color(material::kGreen),   toastBackground,
            color(material::kWhite), color(material::kBlack38)};
}

ColorThemeExtension ColorThemeExtension::dark()
{
    QColor toastBackground = color(material::kWhite);
    toastBackground.setAlphaF(0.6);
    return {color(0xFF555555),         color(0xFFE5E5E5),
            color(material::kWhite24), color(0xFF3F3F3F),
            color(material::kGrey),    color(material::kGrey),
            color(0xFF470F2D),         color(material::kGreenAccent),
            toastBackground,           color(material::kBlack),
            color(material::kWhite38)};
}

// A new colour field must be listed here and the array size raised. Otherwise lerp() keeps this
// side's value for it at every t, because its result starts as a copy of this extension.
std::array<QColor ColorThemeExtension::*, 11> ColorThemeExtension::members()
{
    return {&ColorThemeExtension::border,
            &ColorThemeExtension::fieldBorder,
            &ColorThemeExtension::toolbarBorder,
            &ColorThemeExtension::highlight,
            &ColorThemeExtension::dragIndicator,
            &ColorThemeExtension::shadow,
            &ColorThemeExtension::errorBannerBackground,
            &ColorThemeExtension::currentUserColor,
            &ColorThemeExtension::toastBackground,
            &ColorThemeExtension::toastText,
            &ColorThemeExtension::divider};
}

ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension* other, double t) const
{
    if (!other)
        return *this;
    ColorThemeExtension result = *this;
    for (const auto member : members())
        result.*member = lerpColor(this->*member, other->*member, t);
    return result;
}

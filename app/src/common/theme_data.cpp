/*
 * Builds the light and dark themes and turns a theme into the two forms Qt widgets take, a palette
 * and a style sheet. Both themes start from common(), which fills the shared values and one column
 * of the colour table; light() and dark() then add what only they set. palette() and styleSheet()
 * read the finished fields and share textColor() as their default text colour. The small helpers
 * at the top write single style sheet rules, and optional colours are resolved to their fallbacks
 * at the point of use.
 */
#include "common/theme_data.h"

#include "common/material_colors.h"

#include <QStringList>

#include <utility>

namespace {

using namespace material;

// Goes through fromRgba because QColor's plain QRgb constructor ignores alpha, which would make
// the translucent colours opaque.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

QString css(const QColor& c)
{
    // Alpha is written on the 0 to 255 scale like the other channels: 0xAA0071FF becomes
    // "rgba(0,113,255,170)".
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString px(double value)
{
    // Fractions survive, so a width of 0.5 gives "0.5px".
    return QString::number(value) + QStringLiteral("px");
}

QString textRule(const QString& selector, const ThemeTextStyle& style, const QColor& fallback)
{
    // The first call fills %1 to %3 together, since that form takes strings only; the integer
    // weight then lands in the remaining %4.
    return QStringLiteral("%1 { color: %2; font-size: %3; font-weight: %4; }")
        .arg(selector, css(style.color.value_or(fallback)), px(style.size))
        .arg(style.weight);
}

QString buttonRule(const QString& selector, const ThemeButtonStyle& style, const QColor& defaultText)
{
    QStringList rules;
    // The border is passed in as a whole declaration, so a style without one says "border: none;"
    // explicitly. A missing background becomes transparent and a missing text colour takes the
    // caller's default.
    rules << QStringLiteral("%1 { background: %2; color: %3; border-radius: %4; padding: 6px 16px; %5 }")
                 .arg(selector, style.background ? css(*style.background) : QStringLiteral("transparent"),
                      css(style.text.value_or(defaultText)), px(style.radius),
                      style.border ? QStringLiteral("border: %1 solid %2;")
                                         .arg(px(style.borderWidth), css(*style.border))
                                   : QStringLiteral("border: none;"));
    // The second rule is written only if there is something to override; what it leaves out still
    // comes from the base rule, which matches disabled buttons too.
    if (style.disabledText || style.disabledBackground) {
        QString disabled = selector + QStringLiteral(":disabled {");
        if (style.disabledText)
            disabled += QStringLiteral(" color: %1;").arg(css(*style.disabledText));
        if (style.disabledBackground)
            disabled += QStringLiteral(" background: %1;").arg(css(*style.disabledBackground));
        rules << disabled + QStringLiteral(" }");
    }
    return rules.join(QLatin1Char('\n'));
}

// The colours the two themes both set, light and dark side by side.
struct ColourRow {
    // A pointer to the member, so that one loop in common() can assign every row to its field.
    QColor ThemeData::*field;
    QRgb light;
    QRgb dark;
};
// These rows are applied inside common(), so an assignment to the same field in light() or dark()
// would come later and win. A colour that only one theme sets belongs in that function instead.
constexpr ColourRow kColours[] = {
    {&ThemeData::onPrimary, kWhite, kBlack},
    {&ThemeData::error, 0xFFB00020, 0xFFCF6679},
    {&ThemeData::onError, kWhite, kBlack},
    {&ThemeData::surface, kWhite, 0xFF121212},
    {&ThemeData::onSurface, kBlack, kWhite},
    {&ThemeData::background, 0xFFEFEFF2, 0xFF24252B},
    {&ThemeData::onBackground, kBlack, kWhite},
    {&ThemeData::scaffoldBackground, kWhite, 0xFF18191E},
    {&ThemeData::dialogBackground, kWhite, 0xFF18191E},
    {&ThemeData::cardColor, 0xFFEFEFF2, 0xFF24252B},
    {&ThemeData::hoverColor, 0xFFE0E0E0, 0xFF2D2E35},
    {&ThemeData::dialogBorder, 0xFFEFEFF2, 0xFF24252B},
    {&ThemeData::inputFill, 0xFFEFEFF2, 0xFF24252B},
    {&ThemeData::pageTabLabel, kBlack87, kWhite70},
    {&ThemeData::menuBarBackground, kWhite, 0xFF121212},
    {&ThemeData::popupMenuBorder, 0xFFECECEC, kWhite24},
    {&ThemeData::scrollThumbDragged, kGrey900, kGrey100},
    {&ThemeData::scrollThumbHovered, kGrey700, kGrey300},
    {&ThemeData::scrollThumb, kGrey500, kGrey500},
};

// What both themes share, and the table's column of the one asked for.
ThemeData common(bool dark)
{
    ThemeData t;
    t.isDark = dark;
    t.primary = argb(kBlue);
    t.secondary = argb(0xFF0071FF);
    t.onSecondary = argb(kBlack);
    // The colour is translucent in both themes; only the weight differs, 700 for dark and 400 for
    // light.
    t.labelLarge = {argb(0xAA0071FF), 16, 0, dark ? 700 : 400};
    t.textButton.radius = 18;
    t.raisedButton.background = argb(0xFF0071FF);
    t.raisedButton.text = argb(kWhite);
    t.raisedButton.radius = 8;
    t.outlinedButton.radius = 8;
    // Has to run before the outlined button is coloured, because cardColor and pageTabLabel are
    // themselves rows of the table.
    for (const ColourRow& row : kColours)
        t.*row.field = argb(dark ? row.dark : row.light);
    // The outlined button wears the card's colour and the tab labels' text colour.
    t.outlinedButton.background = t.cardColor;
    t.outlinedButton.text = t.pageTabLabel;
    t.color = dark ? ColorThemeExtension::dark() : ColorThemeExtension::light();
    t.tabbar = dark ? TabbarTheme::dark() : TabbarTheme::light();
    return t;
}

// The named text styles, as the "textStyle" property of a label chooses them.
constexpr std::pair<const char*, ThemeTextStyle ThemeData::*> kTextStyles[] = {
    {"titleLarge", &ThemeData::titleLarge}, {"titleSmall", &ThemeData::titleSmall},
    {"bodyMedium", &ThemeData::bodyMedium}, {"bodySmall", &ThemeData::bodySmall},
    {"labelLarge", &ThemeData::labelLarge},
};

} // namespace

ThemeData ThemeData::light()
{
    ThemeData t = common(false);
    t.hintColor = argb(0xFFAAAAAA);
    t.popupMenuBackground = argb(kWhite);
    // labelLarge is left out because common() has already given it its own colour.
    for (ThemeTextStyle ThemeData::*style :
         {&ThemeData::titleLarge, &ThemeData::titleSmall, &ThemeData::bodyMedium, &ThemeData::bodySmall})
        (t.*style).color = argb(kBlack87);
    return t;
}

// Assigns neither hintColor nor popupMenuBackground, unlike light(), and gives the text styles no
// colour of their own; what it adds is mostly button colours for a dark background.
ThemeData ThemeData::dark()
{
    ThemeData t = common(true);
    const QColor white70 = argb(kWhite70);
    t.textButton.text = white70;
    t.textButton.disabledText = white70;
    t.raisedButton.disabledText = white70;
    t.raisedButton.disabledBackground = argb(kWhite10);
    // Setting a border colour is what makes buttonRule() write a border at all; the width alone
    // has no effect.
    t.outlinedButton.border = argb(kWhite12);
    t.outlinedButton.borderWidth = 0.5;
    t.outlinedButton.disabledText = white70;
    return t;
}

QColor ThemeData::textColor() const
{
    // Both results feed the palette and the style sheet, so the two stay in agreement on ordinary
    // text.
    return isDark ? argb(kWhite) : argb(kBlack87);
}

QPalette ThemeData::palette() const
{
    QPalette p;
    const QColor text = textColor();
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, scaffoldBackground},
        {QPalette::WindowText, text},
        {QPalette::Base, inputFill},
        {QPalette::AlternateBase, cardColor},
        {QPalette::Text, text},
        {QPalette::Button, cardColor},
        {QPalette::ButtonText, text},
        {QPalette::Highlight, primary},
        {QPalette::HighlightedText, onPrimary},
        {QPalette::ToolTipBase, surface},
        {QPalette::ToolTipText, onSurface},
        {QPalette::Link, primary},
        {QPalette::BrightText, error},
    };
    // Without a group argument the colour goes to the active, inactive and disabled groups alike.
    // The disabled colours below must therefore be set after this loop, or it would overwrite
    // them.
    for (const auto& [role, colour] : roles)
        p.setColor(role, colour);
    // An explicit hint colour is used unchanged, with its own alpha. Only the fallback, the
    // ordinary text colour, is faded to 60 percent so that a placeholder differs from typed text.
    QColor placeholder = hintColor.value_or(text);
    if (!hintColor)
        placeholder.setAlphaF(0.6);
    p.setColor(QPalette::PlaceholderText, placeholder);
    QColor disabledText = text;
    // Replaces the alpha instead of multiplying it, so disabled text ends at 38 percent opacity
    // whatever the text colour had before.
    disabledText.setAlphaF(0.38);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return p;
}

QString ThemeData::styleSheet() const
{
    const QColor text = textColor();
    QStringList s;
    // The rules match on a dynamic property, and Qt does not re-evaluate them by itself when that
    // property changes; a label that switches its textStyle later has to be polished again.
    for (const auto& [name, style] : kTextStyles)
        s << textRule(QStringLiteral("QLabel[textStyle=\"%1\"]").arg(QLatin1String(name)), this->*style,
                      text);
    // Buttons: text buttons by default, raised and outlined by the "buttonStyle" property.
    s << buttonRule(QStringLiteral("QPushButton"), textButton, primary)
      << buttonRule(QStringLiteral("QPushButton[buttonStyle=\"raised\"]"), raisedButton, onPrimary)
      << buttonRule(QStringLiteral("QPushButton[buttonStyle=\"outlined\"]"), outlinedButton, text);
    s << QStringLiteral("QDialog { background: %1; border: 1px solid %2; border-radius: %3; }")
             .arg(css(dialogBackground), css(dialogBorder), px(dialogRadius));
    // The border is derived from the fill: darker(115) divides the colour's brightness by 1.15,
    // which leaves a faint outline in either theme without a further field.
    s << QStringLiteral(
             "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox { background: %1; color: %2; "
             "border: 1px solid %3; border-radius: %4; padding: 4px 8px; }")
             .arg(css(inputFill), css(text), css(inputFill.darker(115)), px(inputRadius));
    s << QStringLiteral("QTabBar::tab { color: %1; }").arg(css(pageTabLabel));
    s << QStringLiteral("QMenuBar { background: %1; }").arg(css(menuBarBackground));
    // The menu background is optional and falls back to the surface colour; the border and text
    // colours are always given.
    s << QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %3; color: %4; }")
             .arg(css(popupMenuBackground.value_or(surface)), css(popupMenuBorder), px(popupMenuRadius),
                  css(text));
    s << QStringLiteral("QMenu::item:selected { background: %1; }").arg(css(hoverColor));
    s << QStringLiteral("QToolTip { background: %1; color: %2; border: none; }")
             .arg(css(surface), css(onSurface));
    // The bar is as wide as the handle plus a margin on both sides. With a thickness of 6 and a
    // margin of 2 it would be 10, and the handle's own margins bring the visible part back to 6.
    const double bar = scrollbarThickness + 2 * scrollbarMargin;
    // The order of the handle rules matters: a handle being dragged is usually hovered too, and
    // between equally specific rules the later one wins, so pressed has to follow hover. Half the
    // thickness as radius gives the handle round ends, and the zero-sized add-line and sub-line
    // rules remove the arrow buttons.
    s << QStringLiteral("QScrollBar:vertical { background: transparent; width: %1; margin: 0; }").arg(px(bar))
      << QStringLiteral("QScrollBar:horizontal { background: transparent; height: %1; margin: 0; }")
             .arg(px(bar))
      << QStringLiteral("QScrollBar::handle:vertical { margin: 0 %1; min-height: 24px; }")
             .arg(px(scrollbarMargin))
      << QStringLiteral("QScrollBar::handle:horizontal { margin: %1 0; min-width: 24px; }")
             .arg(px(scrollbarMargin))
      << QStringLiteral("QScrollBar::handle { background: %1; border-radius: %2; }")
             .arg(css(scrollThumb), px(scrollbarThickness / 2))
      << QStringLiteral("QScrollBar::handle:hover { background: %1; }").arg(css(scrollThumbHovered))
      << QStringLiteral("QScrollBar::handle:pressed { background: %1; }").arg(css(scrollThumbDragged))
      << QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }")
      << QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
    return s.join(QLatin1Char('\n'));
}

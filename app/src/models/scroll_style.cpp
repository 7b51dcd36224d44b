/*
 * Maps scroll styles to option texts and back through one table, which both directions search in
 * order.
 */
#include "models/scroll_style.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::array<std::pair<ScrollStyle, const char*>, 3> kScrollStyles{{
    {ScrollStyle::scrollbar, "scrollbar"},
    {ScrollStyle::scrollauto, "scrollauto"},
    {ScrollStyle::scrolledge, "scrolledge"},
}};

} // namespace

QString scrollStyleText(ScrollStyle style)
{
    for (const auto& [member, text] : kScrollStyles) {
        if (member == style)
            return QString::fromLatin1(text);
    }
    // Reached only for a value outside the table, such as an enumerator added without a row.
    return QStringLiteral("scrollauto");
}

ScrollStyle scrollStyleFromString(const QString& text)
{
    for (const auto& [member, name] : kScrollStyles) {
        // The match is exact and case-sensitive, so "ScrollAuto" ends in the throw below.
        if (text == QLatin1String(name))
            return member;
    }
    throw std::invalid_argument(("Unknown ScrollStyle string value: '" + text + "'").toStdString());
}

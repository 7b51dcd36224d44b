/*
 * Converts the toolbar's place, an edge and a fraction along it, to and from stored text and into
 * alignments and pixel offsets. Fraction 0 is the left or top end of the edge and 1 the right or
 * bottom end, measured over the free length, which is the view less the toolbar. For a drag it
 * finds the edge nearest the pointer and the bounded fraction along an edge. The functions share
 * no state, so they can be called in any order.
 */
#include "widgets/toolbar/toolbar_geometry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

// These names must match the ones parseToolbarEdge reads, or a stored edge comes back as top.
QString toolbarEdgeName(ToolbarEdge edge)
{
    switch (edge) {
    case ToolbarEdge::right:
        return QStringLiteral("right");
    case ToolbarEdge::bottom:
        return QStringLiteral("bottom");
    case ToolbarEdge::left:
        return QStringLiteral("left");
    case ToolbarEdge::top:
        break;
    }
    return QStringLiteral("top");
}

// The match is exact and case-sensitive: "Right" gives top, as does an empty text.
ToolbarEdge parseToolbarEdge(const QString& text)
{
    if (text == QLatin1String("right"))
        return ToolbarEdge::right;
    if (text == QLatin1String("bottom"))
        return ToolbarEdge::bottom;
    if (text == QLatin1String("left"))
        return ToolbarEdge::left;
    return ToolbarEdge::top;
}

std::optional<double> parseStrictDecimal(const QString& text)
{
    const std::string bytes = text.toStdString();
    // Skips one leading minus, so a second one fails the scan below.
    std::size_t i = bytes.size() > 0 && (bytes[0] == '-') ? 1 : 0;
    const std::size_t start = i;
    int digits = 0;
    bool point = false;
    // Checks every character before converting, because from_chars would also take words such as
    // "inf" and "nan".
    for (; i < bytes.size(); ++i) {
        if (bytes[i] >= '0' && bytes[i] <= '9')
            ++digits;
        else if (bytes[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // Rejects "", "-" and "."; the empty text has to stop here, since bytes[0] is read at the end.
    if (digits == 0)
        return std::nullopt;
    double value = 0;
    const char* first = bytes.data() + start;
    const char* last = bytes.data() + bytes.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // A number too large for a double is reported as an error and gives no value.
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return bytes[0] == '-' ? -value : value;
}

QString fractionText(double value)
{
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // tiniest ones have over 300 zeros after it.
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer.data(), int(result.ptr - buffer.data()));
    // 1 becomes "1.0" and 0.25 stays "0.25"; infinity and NaN get no suffix.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QPointF alignmentForEdge(ToolbarEdge edge, double fraction)
{
    // Stretches 0..1 to -1..1: 0.25 gives -0.5 and 0.5 gives 0. The other axis is pinned to the
    // edge.
    const double along = 2 * fraction - 1;
    switch (edge) {
    case ToolbarEdge::right:
        return {1, along};
    case ToolbarEdge::bottom:
        return {along, 1};
    case ToolbarEdge::left:
        return {-1, along};
    case ToolbarEdge::top:
        break;
    }
    return {along, -1};
}

QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size)
{
    const bool horizontal = isHorizontalEdge(edge);
    if (!size)
        return horizontal ? QSizeF(360, 40) : QSizeF(40, 360);
    // The size may have been measured on an edge of the other direction, so the sides are sorted
    // first: 40 x 360 asked for the top edge gives 360 x 40.
    const double longer = std::max(size->width(), size->height());
    const double shorter = std::min(size->width(), size->height());
    return horizontal ? QSizeF(longer, shorter) : QSizeF(shorter, longer);
}

QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF toolbar, double fraction)
{
    // A 360 wide toolbar in a 1000 wide view has 640 free, so fraction 0.25 on the top edge puts
    // its left side at 160.
    const double freeX = view.width() - toolbar.width();
    const double freeY = view.height() - toolbar.height();
    switch (edge) {
    case ToolbarEdge::right:
        return {freeX, freeY * fraction};
    case ToolbarEdge::bottom:
        return {freeX * fraction, freeY};
    case ToolbarEdge::left:
        return {0, freeY * fraction};
    case ToolbarEdge::top:
        break;
    }
    return {freeX * fraction, 0};
}

std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double left, double right)
{
    return isHorizontalEdge(edge) ? std::make_pair(left, right) : std::make_pair(0.0, 1.0);
}

std::pair<double, double> sanitizedBounds(double left, double right)
{
    // Clamping comes before the comparison: (-0.2, 0.7) gives (0, 0.7), while (0.8, 0.3) is
    // crossed and gives the full range.
    left = std::clamp(left, 0.0, 1.0);
    right = std::clamp(right, 0.0, 1.0);
    if (left > right)
        return {0.0, 1.0};
    return {left, right};
}

double fractionForAlignedDrag(double pointer, double grab, double least, double viewExtent, double greatest,
                              double toolbarExtent)
{
    const double free = viewExtent - toolbarExtent;
    // `pointer - grab` is where the toolbar's leading side would stand. With pointer 500, grab
    // 180, view 1000 and toolbar 360 this is 320 / 640 = 0.5.
    double fraction = free > 0 ? (pointer - grab) / free : 0.5;
    // The limits apply to the 0.5 fallback too. Should they be crossed, `greatest` wins because it
    // is tested last; std::clamp would be undefined there.
    if (fraction < least)
        fraction = least;
    if (fraction > greatest)
        fraction = greatest;
    return fraction;
}

QString toolbarRawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdgeAllowed,
                           const QString& fraction)
{
    // A stored fraction wins. Without one a side or bottom edge is centred, and the top edge falls
    // through to the `dragX` text. The text is returned unparsed.
    if (multiEdgeAllowed) {
        if (!fraction.isEmpty())
            return fraction;
        if (edge != ToolbarEdge::top)
            return QStringLiteral("0.5");
    }
    return dragX.isEmpty() ? QStringLiteral("0.5") : dragX;
}

ToolbarEdge nearestToolbarEdge(QPointF pointer, QSizeF view, bool allowMultiEdge, ToolbarEdge inForce,
                               std::optional<ToolbarEdge> preview)
{
    if (!allowMultiEdge)
        return inForce;
    constexpr std::array edges{ToolbarEdge::top, ToolbarEdge::right, ToolbarEdge::bottom, ToolbarEdge::left};
    // Must stay in the order of `edges`, as both are read with the same index.
    const std::array distances{pointer.y(), view.width() - pointer.x(), view.height() - pointer.y(),
                               pointer.x()};
    ToolbarEdge best = inForce;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // The bonus keeps the preview from flickering near a corner: with right previewed at
        // distance 120 and top at 80, right counts as 70 and stays.
        const double distance = distances[i] - (preview == edges[i] ? 50 : 0);
        // A strict comparison, so on a tie the earlier edge in the list wins.
        if (distance < bestDistance) {
            best = edges[i];
            bestDistance = distance;
        }
    }
    return best;
}

// Where the session toolbar stands: its edges, its place along an edge as a fraction, and the pure
// geometry of placing and dragging it.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>

// In this order; stored as its name.
enum class ToolbarEdge { top, right, bottom, left };

QString toolbarEdgeName(ToolbarEdge edge);
// "right", "bottom" and "left" give those edges; anything else gives top.
ToolbarEdge parseToolbarEdge(const QString& text);
constexpr bool isHorizontalEdge(ToolbarEdge edge)
{
    return edge == ToolbarEdge::top || edge == ToolbarEdge::bottom;
}

// A plain decimal number ("-0.25", "1", "1.0", ".5"); no exponent, hexadecimal, infinity, NaN or
// trailing text.
std::optional<double> parseStrictDecimal(const QString& text);
// The shortest digits that read back as the same number, in fixed notation, ".0" on whole numbers.
QString fractionText(double value);

// The alignment from -1 (left, top) to 1 (right, bottom) for the edge and fraction.
QPointF alignmentForEdge(ToolbarEdge edge, double fraction);
// The size the toolbar takes on the edge: its longer side along the edge; 360 x 40 unmeasured.
QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size);
// The toolbar's top-left corner in a view.
QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF view, QSizeF toolbar, double fraction);
// The stored bounds for top and bottom, 0 and 1 for the side edges.
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double left, double right);
// The stored bounds made usable: each clamped to 0..1, and 0 and 1 when the left one is above the right.
std::pair<double, double> sanitizedBounds(double left, double right);
// All along the edge; 0.5 when the toolbar does not fit.
double fractionForAlignedDrag(double pointer, double grab, double least, double viewExtent, double greatest,
                              double toolbarExtent);
// The text of the fraction to restore from the stored texts.
QString toolbarRawFraction(ToolbarEdge edge, const QString& dragX, bool multiEdgeAllowed,
                           const QString& fraction);
// The edge a drag at `pointer` previews; the current preview edge gets a 50 bonus.
ToolbarEdge nearestToolbarEdge(QPointF pointer, QSizeF view, bool allowMultiEdge, ToolbarEdge inForce,
                               std::optional<ToolbarEdge> preview);

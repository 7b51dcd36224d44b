// Where the program's popup menu opens: at the given point, kept inside the display area nearest
// to the point, moved no more than it must. Pure functions.
#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSize>

// A rectangle given by its distances from the window's left, top, right and bottom edges.
struct RelativeRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// The area whose distance to `centre` is smallest (0 inside it); `areas` must not be empty.
QRect nearestArea(QPointF centre, const QList<QRect>& areas);

// The menu's frame: its top-left at `topLeft`, moved left or up just enough to end inside
// `area`, and to the area's left or top edge when it starts outside it.
QRect placePopupMenu(QPoint topLeft, QSize size, const QRect& area);

// A tab's context menu: an attached popup at a screen position, reaching up and to the right.
#pragma once

#include <QPoint>

#include <functional>

class QWidget;

inline constexpr int kRightMenuLifetimeMs = 300 * 1000;

// Shows what `builder` makes (a PopupMenu, whose taps close the popup), over a transparent background;
// the popup closes itself after 300 s.
// Returns the popup (deleted when it closes).
QWidget* showRightMenu(const std::function<QWidget*()>& builder, QPoint globalPos);

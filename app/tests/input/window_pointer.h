// Mouse events through Qt's delivery to a window, for tests whose headers clash with Qt's test
// library (its X11 names).
#pragma once

#include <QPoint>
#include <Qt>

class QWindow;

namespace window_pointer {

void move(QWindow* window, QPoint windowPos);
void press(QWindow* window, Qt::MouseButton button, QPoint windowPos);
void release(QWindow* window, Qt::MouseButton button, QPoint windowPos);

} // namespace window_pointer

/*
 * Passes each call to the matching QTest mouse function, with the point relative to the window and
 * no keyboard modifier on presses and releases.
 */
#include "window_pointer.h"

#include <QTest>
#include <QWindow>

namespace window_pointer {

void move(QWindow* window, QPoint windowPos)
{
    QTest::mouseMove(window, windowPos);
}

void press(QWindow* window, Qt::MouseButton button, QPoint windowPos)
{
    QTest::mousePress(window, button, Qt::NoModifier, windowPos);
}

void release(QWindow* window, Qt::MouseButton button, QPoint windowPos)
{
    QTest::mouseRelease(window, button, Qt::NoModifier, windowPos);
}

} // namespace window_pointer

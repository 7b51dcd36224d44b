/*
 * Passes tab-bar gestures on to the window: a system move, and a maximise toggle decided by the
 * window's current state.
 */
#include "desktop/widgets/window_moves.h"

#include "platform/native_window_manager.h"
#include "platform/window_frame.h"

#include <QWindow>

void startDragging(NativeWindowManager& window)
{
    // Before the native window exists there is no handle, and the drag does nothing.
    if (WindowFrame* frame = window.frame(); frame && frame->windowHandle())
        frame->windowHandle()->startSystemMove();
}

bool toggleMaximize(NativeWindowManager& window)
{
    if (window.isMaximized()) {
        window.restore();
        return false;
    }
    window.maximize();
    return true;
}

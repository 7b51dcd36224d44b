#include "desktop/widgets/window_moves.h"

#include "desktop/window_frame.h"
#include "platform/native_window_manager.h"

#include <QWindow>

void startDragging(NativeWindowManager& window)
{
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

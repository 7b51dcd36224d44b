// What the input path reads of the canvas and the cursor model, in one place.
#include "models/input_model.h"

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "utils/detached_task.h"

double InputModel::canvasLeftToEdge() const
{
    const auto ffi = bundle();
    return ffi ? ffi->canvasModel().leftToEdge() : 0;
}

double InputModel::canvasTopToEdge() const
{
    const auto ffi = bundle();
    return ffi ? ffi->canvasModel().topToEdge() : 0;
}

// Falls back to 1, which leaves coordinates unscaled, once the session is gone.
double InputModel::canvasDevicePixelRatio() const
{
    const auto ffi = bundle();
    return ffi ? ffi->canvasModel().devicePixelRatio() : 1;
}

// Edge scrolling wins when both flags are set. The local cursor is updated even when neither is,
// and it does not wait for the detached edge scroll to finish.
void InputModel::canvasFollowPointer(double x, double y, bool edgeScroll, bool moveCanvas)
{
    const auto ffi = bundle();
    if (!ffi)
        return;
    CanvasModel& canvas = ffi->canvasModel();
    if (edgeScroll)
        runDetached(canvas.edgeScrollMouse(x, y), QStringLiteral("edgeScrollMouse"));
    else if (moveCanvas)
        canvas.moveDesktopMouse(x, y);
    canvas.updateLocalCursor();
}

bool InputModel::cursorPeerControlProtected() const
{
    const auto ffi = bundle();
    return ffi && ffi->cursorModel().isPeerControlProtected();
}

// Without a session the local side counts as having the mouse, so _checkPeerControlProtected does
// not start a hold that nothing could end.
bool InputModel::cursorLocalHasMouse() const
{
    const auto ffi = bundle();
    return !ffi || ffi->cursorModel().localHasMouse();
}

void InputModel::setCursorLocalHasMouse(bool value)
{
    if (const auto ffi = bundle())
        ffi->cursorModel().setLocalHasMouse(value);
}

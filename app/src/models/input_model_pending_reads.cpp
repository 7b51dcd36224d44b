// What the input path reads of the canvas, the cursor model and the other remote windows. The
// canvas's own distances, its following of the pointer, the peer's mouse moves and the query of
// the other windows come with those models' work; until then these give the values of a canvas
// that does not move and a peer that never moves its mouse, and multi-window mapping stays off.
#include "models/input_model.h"

#include "common/state_global.h"
#include "models/ffi.h"

double InputModel::canvasLeftToEdge() const
{
    const auto ffi = bundle();
    StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
    return state ? state->windowBorderWidth.value() : 0;
}

double InputModel::canvasTopToEdge() const
{
    const auto ffi = bundle();
    StateGlobal* state = ffi ? ffi->environment().stateGlobal : nullptr;
    return state ? state->tabBarHeight() + state->windowBorderWidth.value() : 0;
}

double InputModel::canvasDevicePixelRatio() const
{
    return 1;
}

void InputModel::canvasFollowPointer(double, double, bool, bool) {}

bool InputModel::cursorPeerControlProtected() const
{
    return false;
}

bool InputModel::cursorLocalHasMouse() const
{
    return m_localHasMouse;
}

void InputModel::setCursorLocalHasMouse(bool value)
{
    m_localHasMouse = value;
}

std::optional<RemoteWindowCoords> InputModel::findOtherWindow(const QList<RemoteWindowCoords>& list, double x,
                                                              double y, double ratio)
{
    const double px = x * ratio;
    const double py = y * ratio;
    for (const RemoteWindowCoords& entry : list) {
        const QPointF offset = entry.relativeOffset;
        if (offset.x() <= px && px <= offset.x() + entry.windowRect.width() && offset.y() <= py &&
            py <= offset.y() + entry.windowRect.height())
            return entry;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QRectF>>
InputModel::fillOtherWindowCoords(SessionEnvironment, std::shared_ptr<QList<RemoteWindowCoords>>)
{
    co_return std::nullopt;
}

// Where a pointer position in the remote window lands on the peer's screen.
#include "models/input_model.h"

#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "utils/detached_task.h"

#include <cmath>

// Picks the canvas and remote rectangle the point belongs to, makes the point relative to the
// canvas area, and leaves the arithmetic to _handlePointerDevicePos. No value means the event has
// no place on the peer.
std::optional<QPointF> InputModel::handlePointerDevicePos(const QString& kind, bool moveFlag,
                                                          const QString& type, double x, double y,
                                                          int buttons, PointerFlags flags)
{
    const auto ffi = bundle();
    if (!ffi)
        return std::nullopt;
    // Taken before canvasFollowPointer runs, so this event maps with the canvas as it was when the
    // event arrived.
    CanvasCoords canvas = CanvasCoords::fromCanvasModel(ffi->canvasModel());
    std::optional<QRectF> rect = ffi->ffiModel().rect;

    // Both the list and the frame come from scheduleOtherWindowCoordsRefresh; until both are
    // there, the point maps within this window.
    if (moveFlag && !otherWindowCoords->empty() && windowFrame && !_isInCurrentWindow(x, y)) {
        const double ratio = canvasDevicePixelRatio();
        if (const std::optional<RemoteWindowCoords> other =
                findRemoteCoords(*otherWindowCoords, x, y, ratio)) {
            canvas = other->canvas;
            rect = other->remoteRect;
            // Offsets are in scaled pixels and x is logical, hence the division: x = 1000 with
            // offset 1920 at ratio 2 becomes 40 in the other window.
            x -= other->relativeOffset.x() / ratio;
            y -= other->relativeOffset.y() / ratio;
            // The pointer is over another window, so this window's canvas must not follow it.
            moveFlag = false;
        }
    }

    x -= canvasLeftToEdge();
    y -= canvasTopToEdge();

    if (moveFlag)
        canvasFollowPointer(x, y, flags.edgeScroll, flags.moveCanvas);

    return _handlePointerDevicePos(peerPlatform(), kind, canvas, rect, type, buttons, x, y, flags.onExit);
}

// Undoes the view's pan or scroll, then its scale, then adds the remote rectangle's origin. The
// order matters: pan and margins are in view pixels, the origin in remote ones.
std::optional<QPointF> InputModel::_handlePointerDevicePos(const std::optional<QString>& peerPlatform,
                                                           const QString& kind, const CanvasCoords& canvas,
                                                           const std::optional<QRectF>& rect,
                                                           const QString& type, int buttons, double x,
                                                           double y, bool onExit)
{
    if (!rect)
        return std::nullopt;
    const double s = canvas.scale;
    // A non-finite or non-positive scale, or a non-finite point, maps nowhere.
    if (!std::isfinite(s) || s <= 0 || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double left = rect->left();
    const double top = rect->top();
    const double dw = rect->width() * s;
    const double dh = rect->height() * s;
    const double w = canvas.size.width();
    const double h = canvas.size.height();

    double px = 0;
    double py = 0;
    if (canvas.scrollStyle == ScrollStyle::scrollauto) {
        px = x - canvas.x;
        py = y - canvas.y;
    } else {
        // The scroll position is a fraction of the scaled image: x = 100 with dw = 2000 and
        // scrollX = 0.25 gives 600. An image narrower than the view is centred, so its margin
        // comes off: w = 1000 and dw = 600 remove 200.
        px = x + dw * canvas.scrollX;
        if (w > dw)
            px -= (w - dw) / 2;
        py = y + dh * canvas.scrollY;
        if (h > dh)
            py -= (h - dh) / 2;
    }
    px /= s;
    py /= s;
    // When shrunk, one view pixel spans several remote ones and the last of them couldn't be
    // reached. At scale 0.5 in a 960 wide view, x = 959 gives 1918, and the added 1 / 0.5 - 1 = 1
    // makes it 1919.
    if (s < 1) {
        if (w - x < 3)
            px += 1 / s - 1;
        if (h - y < 3)
            py += 1 / s - 1;
    }
    px += left;
    py += top;
    // Dividing by a tiny scale can overflow to infinity even when the inputs are finite.
    if (!std::isfinite(px) || !std::isfinite(py))
        return std::nullopt;
    if (onExit) {
        const QPointF edge = setNearestEdge(*rect, px, py);
        px = edge.x();
        py = edge.y();
    }
    return getPointInRemoteRect(peerPlatform, kind, type, *rect, buttons, px, py);
}

// Moves the point onto the one edge it is strictly closest to, keeping the other coordinate. In a
// 1920 x 1080 rectangle at the origin, (1900, 500) is 19 from the right and becomes (1919, 500).
// On a tie for the smallest distance, as at a corner, the point comes back unchanged.
QPointF InputModel::setNearestEdge(const QRectF& rect, double x, double y)
{
    const double l = rect.left();
    const double t = rect.top();
    const double r = rect.left() + rect.width();
    const double b = rect.top() + rect.height();
    const double toLeft = x - l;
    const double toRight = (r - 1) - x;
    const double toTop = y - t;
    const double toBottom = (b - 1) - y;
    const auto smallest = [](double d, double o1, double o2, double o3) {
        return d < o1 && d < o2 && d < o3;
    };
    if (smallest(toLeft, toRight, toTop, toBottom))
        x = l;
    else if (smallest(toRight, toLeft, toTop, toBottom))
        x = r - 1;
    else if (smallest(toTop, toLeft, toRight, toBottom))
        y = t;
    else if (smallest(toBottom, toLeft, toRight, toTop))
        y = b - 1;
    return {x, y};
}

std::optional<QPointF> InputModel::getPointInRemoteRect(const std::optional<QString>& peerPlatform,
                                                        const QString& kind, const QString& type,
                                                        const QRectF& rect, int buttons, double x, double y)
{
    const double l = rect.left();
    const double t = rect.top();
    const bool windows = peerPlatform == QStringLiteral("Windows");
    // A Windows peer accepts the far edge itself, others stop one pixel before it: 1920 against
    // 1919 for a width of 1920 at left 0.
    const double maxX = rect.left() + rect.width() - (windows ? 0 : 1);
    const double maxY = rect.top() + rect.height() - (windows ? 0 : 1);
    // Small overshoots are pulled back to the edge: with maxX = 1919, 1923 becomes 1919, while
    // 1925 stays outside.
    if (x >= l - kEdgeSnap && x < l)
        x = l;
    else if (x > maxX && x <= maxX + kEdgeSnap)
        x = maxX;
    if (y >= t - kEdgeSnap && y < t)
        y = t;
    else if (y > maxY && y <= maxY + kEdgeSnap)
        y = maxY;
    if (kind == QLatin1String("mouse")) {
        const bool inside = x >= l && x <= maxX && y >= t && y <= maxY;
        // A release with buttons equal to 1 passes even from outside, with its position unclamped,
        // so that a drag ending there still reaches the peer as a release. Kinds other than
        // "mouse" aren't rejected at all.
        if (!inside && !(buttons == 1 && type == QLatin1String("up")))
            return std::nullopt;
    }
    return QPointF(x, y);
}

bool InputModel::_isInCurrentWindow(double x, double y) const
{
    if (!windowFrame)
        return false;
    // The frame is in scaled pixels and the point in logical ones: a 1600 wide frame at ratio 2
    // accepts x from 0 to 800, both ends included.
    const double ratio = canvasDevicePixelRatio();
    return x >= 0 && x <= windowFrame->width() / ratio && y >= 0 && y <= windowFrame->height() / ratio;
}

void InputModel::scheduleOtherWindowCoordsRefresh()
{
    // A task of its own: moves handled before it ends map within this window.
    const auto ffi = bundle();
    if (!ffi)
        return;
    // This copy of the pointer keeps the list alive for the task and also identifies the request
    // when the answer arrives.
    const std::shared_ptr<QList<RemoteWindowCoords>> list = otherWindowCoords;
    std::weak_ptr<FFI> parent = m_parent;
    // The lambda captures nothing and takes its values as parameters, because those are copied
    // into the coroutine and outlive the temporary lambda object.
    runDetached(
        [](std::weak_ptr<FFI> weak, SessionEnvironment environment,
           std::shared_ptr<QList<RemoteWindowCoords>> target) -> QCoro::Task<> {
            auto fill = fillRemoteCoordsAndGetCurFrame(environment, target);
            const std::optional<QRectF> frame = co_await std::move(fill);
            const auto ffi = weak.lock();
            // A later press started a list of its own; this answer is for an old one.
            if (!ffi || ffi->inputModel().otherWindowCoords != target)
                co_return;
            ffi->inputModel().windowFrame = frame;
        }(parent, ffi->environment(), list),
        QStringLiteral("remote_window_coords"));
}

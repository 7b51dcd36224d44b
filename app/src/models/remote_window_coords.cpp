/*
 * Converts a remote window's placement, canvas and cursor to JSON and back; both directions spell
 * out the same keys, so a key changed in one has to change in the other.
 */
#include "models/remote_window_coords.h"

#include <cmath>
#include <stdexcept>

Json RemoteWindowCoords::toJson() const
{
    Json object = Json::object();
    object["canvas"] = canvas.toJson();
    object["cursor"] = cursor.toJson();
    object["windowRect"] = rectToJson(windowRect);
    object["remoteRect"] = rectToJson(remoteRect);
    return object;
}

RemoteWindowCoords RemoteWindowCoords::fromJson(const Json& object)
{
    using namespace json_fields;
    objectOf(object, "remote window coordinates");
    RemoteWindowCoords coords;
    coords.windowRect = rectFromJson(member(object, "windowRect"));
    coords.canvas = CanvasCoords::fromJson(member(object, "canvas"));
    coords.cursor = CursorCoords::fromJson(member(object, "cursor"));
    coords.remoteRect = rectFromJson(member(object, "remoteRect"));
    return coords;
}

Json RemoteWindowCoords::rectToJson(const QRectF& rect)
{
    Json object = Json::object();
    object["l"] = double(rect.left());
    object["t"] = double(rect.top());
    object["w"] = double(rect.width());
    object["h"] = double(rect.height());
    return object;
}

QRectF RemoteWindowCoords::rectFromJson(const Json& object)
{
    using namespace json_fields;
    objectOf(object, "rectangle");
    const double left = real(object, "l");
    const double top = real(object, "t");
    // Built from corners, so the width it reports is right minus left: l=10 with w=100 gives right
    // 110 and width 100 again. Two finite inputs can still overflow: l=1e308 with w=1e308 makes
    // right infinite, which the check below rejects. A negative w is kept as it is, not
    // normalized.
    const QRectF rect(QPointF(left, top), QPointF(left + real(object, "w"), top + real(object, "h")));
    // An edge past the doubles would be written back as null.
    if (!std::isfinite(rect.right()) || !std::isfinite(rect.bottom()) || !std::isfinite(rect.width()) ||
        !std::isfinite(rect.height()))
        throw std::invalid_argument("a rectangle's edges must be finite");
    return rect;
}

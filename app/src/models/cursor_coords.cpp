/*
 * Carries a cursor model's offset between remote windows as a two-number JSON object;
 * CursorModel::updatePan adds that offset when a pan lands over another window.
 */
#include "models/cursor_coords.h"

#include "models/cursor_model.h"

CursorCoords CursorCoords::fromCursorModel(const CursorModel& model)
{
    return CursorCoords{model.offset()};
}

Json CursorCoords::toJson() const
{
    Json object = Json::object();
    object["offset_x"] = double(offset.x());
    object["offset_y"] = double(offset.y());
    return object;
}

CursorCoords CursorCoords::fromJson(const Json& object)
{
    json_fields::objectOf(object, "cursor");
    return CursorCoords{
        QPointF(json_fields::real(object, "offset_x"), json_fields::real(object, "offset_y"))};
}

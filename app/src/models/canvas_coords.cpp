/*
 * Copies the canvas model's position, scale, scroll state and size into a plain value, and
 * converts that value to and from JSON for another window. The reader accepts what the writer
 * produces, so a field added to one has to be added to the other.
 */
#include "models/canvas_coords.h"

#include "models/canvas_model.h"

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel& model)
{
    return CanvasCoords{model.x(),       model.y(),           model.scale(), model.scrollX(),
                        model.scrollY(), model.scrollStyle(), model.size()};
}

Json CanvasCoords::toJson() const
{
    Json size = Json::object();
    // The member needs this-> because the local JSON object has the same name. The cast keeps 800
    // a real, which the reader requires.
    size["w"] = double(this->size.width());
    size["h"] = double(this->size.height());
    Json object = Json::object();
    object["x"] = x;
    object["y"] = y;
    object["scale"] = scale;
    object["scrollX"] = scrollX;
    object["scrollY"] = scrollY;
    object["scrollStyle"] = scrollStyleText(scrollStyle).toStdString();
    object["size"] = std::move(size);
    return object;
}

CanvasCoords CanvasCoords::fromJson(const Json& object)
{
    using namespace json_fields;
    objectOf(object, "canvas");
    CanvasCoords coords;
    coords.x = real(object, "x");
    coords.y = real(object, "y");
    coords.scale = real(object, "scale");
    coords.scrollX = real(object, "scrollX");
    coords.scrollY = real(object, "scrollY");
    try {
        coords.scrollStyle = scrollStyleFromString(text(object, "scrollStyle"));
    } catch (const std::invalid_argument&) {
        coords.scrollStyle = ScrollStyle::scrollauto;
    }
    const Json& size = objectOf(member(object, "size"), "size");
    coords.size = QSizeF(real(size, "w"), real(size, "h"));
    return coords;
}

// A copy of a canvas's values that travels between remote windows.
#pragma once

#include "models/json_fields.h"
#include "models/scroll_style.h"

#include <QSizeF>

class CanvasModel;

struct CanvasCoords {
    double x = 0;
    double y = 0;
    double scale = 1;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    QSizeF size{0, 0};

    static CanvasCoords fromCanvasModel(const CanvasModel& model);
    // {"x","y","scale","scrollX","scrollY","scrollStyle","size":{"w","h"}}; numbers as reals.
    Json toJson() const;
    // Throws std::invalid_argument for a missing or mistyped field (a whole number included); an
    // unknown scroll-style text reads as scrollauto.
    static CanvasCoords fromJson(const Json& object);

    bool operator==(const CanvasCoords&) const = default;
};

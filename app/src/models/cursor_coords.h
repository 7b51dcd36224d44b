// The cursor part of a remote window's coordinates sent between remote windows.
#pragma once

#include "models/json_fields.h"

#include <QPointF>

class CursorModel;

struct CursorCoords {
    QPointF offset;

    static CursorCoords fromCursorModel(const CursorModel& model);
    // {"offset_x": real, "offset_y": real}
    Json toJson() const;
    // Throws std::invalid_argument for a missing key or a number without a fraction.
    static CursorCoords fromJson(const Json& object);

    bool operator==(const CursorCoords&) const = default;
};

// Where a remote window is and what it shows, exchanged between the remote windows of one peer.
#pragma once

#include "models/canvas_coords.h"
#include "models/cursor_coords.h"
#include "models/json_fields.h"

#include <QPointF>
#include <QRectF>

struct RemoteWindowCoords {
    QRectF windowRect;
    CanvasCoords canvas;
    CursorCoords cursor;
    QRectF remoteRect;
    QPointF relativeOffset; // not in the JSON form; set by the receiver

    // {"canvas","cursor","windowRect","remoteRect"}
    Json toJson() const;
    // Throws std::invalid_argument for any missing or mistyped field; never partly filled.
    static RemoteWindowCoords fromJson(const Json& object);

    // {"l","t","w","h"} as reals.
    static Json rectToJson(const QRectF& rect);
    static QRectF rectFromJson(const Json& object);
};

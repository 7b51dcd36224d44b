// One display of the peer, in the peer's desktop coordinates.
#pragma once

#include "models/json_fields.h"

struct Display {
    double x = 0;
    double y = 0;
    int width = 1080;
    int height = 720;
    bool cursorEmbedded = false;
    int originalWidth = -1; // -1 when not reported, 0 marks a virtual display
    int originalHeight = -1;
    double scale = 1; // never below 1

    // Position, size and the embedded cursor; the original size and the scale are not compared.
    bool operator==(const Display& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height &&
               cursorEmbedded == other.cursorEmbedded;
    }

    // One display object of "peer_info" or "sync_peer_info". Throws nlohmann's errors for a
    // mistyped position, std::invalid_argument for a size that is not a number int holds (a real
    // within int is truncated, as before).
    static Display fromJson(const Json& object);
};

// The record a pixel-buffer texture hands to the core: the core calls `onRgba` with each frame of the
// display registered to it, from its own thread.
#pragma once

#include <cstdint>

extern "C" {

struct TextureRgbaRecord {
    uint32_t size; // sizeof(TextureRgbaRecord); the core refuses a record of another size
    void* context;
    // `rgba` holds `height` rows of `width` pixels (R, G, B, A bytes), `stride` bytes apart.
    void (*onRgba)(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
};

} // extern "C"

// The record of a pixel-buffer texture that the application registers for a display: the core calls
// `onRgba` with each frame of that display, from its own thread.
#pragma once

#include <cstdint>

extern "C" {

struct TextureRgbaRecord {
    uint32_t size; // sizeof(TextureRgbaRecord); a record of another size is refused
    void* context;
    void (*onRgba)(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
};

} // extern "C"

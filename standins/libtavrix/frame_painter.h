// The simulated peer's picture of one display: a background tinted per display, a bar that moves
// across it and the frame number in block digits, so that consecutive frames always differ.
#pragma once

#include <cstdint>
#include <vector>

namespace standin {

class FramePainter {
public:
    static constexpr int32_t kBarWidth = 48;
    static constexpr int32_t kBarStep = 16; // pixels the bar moves per frame

    // Paints frame `frame` of display `display`: each word holds R, G, B, A in byte order, rows packed. One
    // row is built pixel by pixel into `row` (scratch, reused between calls) and copied into every row, then
    // the digits are filled in, so a frame costs about one memcpy of its size.
    static void paint(uint32_t* pixels, int32_t width, int32_t height, int32_t display, uint64_t frame,
                      std::vector<uint32_t>& row);
};

} // namespace standin

// The simulated peer's picture of one display: a background tinted per display, a bar that moves
// across it and the frame number in block digits, so that consecutive frames always differ; and the
// picture of one of its cameras.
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

    static constexpr int32_t kBandHeight = 40;
    static constexpr int32_t kBandStep = 8; // pixels the bands move down per frame

    // A camera's picture, unlike any desktop's: horizontal bands of six colours moving down, every
    // row one colour (camera `camera` starts at another colour), and the frame number.
    static void paintCamera(uint32_t* pixels, int32_t width, int32_t height, int32_t camera, uint64_t frame);
    // The colour of row `y` of frame `frame`, as paintCamera paints it.
    static uint32_t cameraRowColour(int32_t y, int32_t camera, uint64_t frame);
};

} // namespace standin

/*
 * Paints numbered pictures into pixels owned by the caller. A desktop frame is one shaded row with
 * a white bar, copied to every line; a camera frame fills each row with one band colour. Both draw
 * the frame number last, since the background would otherwise cover it. The picture depends only
 * on the arguments, as the scratch row is rebuilt on each call.
 */
#include "frame_painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace standin {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are built as little-endian words");

constexpr int32_t kDigitWidth = 24;
constexpr int32_t kDigitHeight = 40;
constexpr int32_t kSegment = 5; // thickness of a digit's stroke
constexpr int32_t kMargin = 8;

// Red sits in the lowest byte, so a little-endian store gives the order R, G, B, A. Each channel
// must stay within 0 to 255 or it spills into the next one: rgba(255, 220, 0) is 0xff00dcff.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16) | (0xffu << 24);
}

constexpr uint32_t kWhite = rgba(255, 255, 255);
constexpr uint32_t kBlack = rgba(0, 0, 0);
constexpr uint32_t kDigitColour = rgba(255, 220, 0);

// Segments a to g of each digit, as bits 0 to 6.
constexpr std::array<uint8_t, 10> kSegments = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

struct Tint {
    uint32_t r, g, b;
};
constexpr std::array<Tint, 4> kTints = {{{40, 90, 200}, {40, 170, 80}, {190, 80, 50}, {150, 60, 170}}};

// Draws on borrowed pixels, which must hold width times height words for as long as the canvas is
// used.
class Canvas {
public:
    Canvas(uint32_t* pixels, int32_t width, int32_t height)
        : m_pixels(pixels), m_width(width), m_height(height) {}

    // Fills the rectangle, clipped to the picture.
    void fill(int32_t left, int32_t top, int32_t w, int32_t h, uint32_t colour) const {
        // In a picture 20 wide, left 8 and w 24 give x0 8 and x1 20. A rectangle beyond the right
        // edge has x1 below x0, so the row fill raises its end to x0 and writes nothing.
        const int32_t x0 = std::max(left, 0), x1 = std::min(left + w, m_width);
        const int32_t y0 = std::max(top, 0), y1 = std::min(top + h, m_height);
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* row = m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_width);
            std::fill(row + x0, row + std::max(x0, x1), colour);
        }
    }

    // `value` must be 0 to 9, as it indexes the segment table unchecked.
    void digit(int32_t left, int32_t top, int value) const {
        const uint8_t on = kSegments[static_cast<size_t>(value)];
        const int32_t mid = top + (kDigitHeight - kSegment) / 2, bottom = top + kDigitHeight - kSegment;
        const int32_t right = left + kDigitWidth - kSegment, half = kDigitHeight / 2;
        // The order must match the mask bits: top, upper right, lower right, bottom, lower left,
        // upper left, middle. Digit 1 has mask 0x06, bits 1 and 2, so only the two right strokes
        // are filled.
        const struct {
            int32_t x, y, w, h;
        } segments[] = {{left, top, kDigitWidth, kSegment},  {right, top, kSegment, half},
                        {right, top + half, kSegment, half}, {left, bottom, kDigitWidth, kSegment},
                        {left, top + half, kSegment, half},  {left, top, kSegment, half},
                        {left, mid, kDigitWidth, kSegment}};
        for (int i = 0; i < 7; ++i)
            if (on & (1 << i))
                fill(segments[i].x, segments[i].y, segments[i].w, segments[i].h, kDigitColour);
    }

private:
    uint32_t* m_pixels;
    int32_t m_width;
    int32_t m_height;
};

} // namespace

namespace {

constexpr std::array<uint32_t, 6> kBands = {rgba(230, 60, 60), rgba(240, 170, 40), rgba(220, 220, 60),
                                            rgba(60, 190, 90), rgba(60, 120, 230), rgba(170, 80, 210)};

void drawNumber(uint32_t* pixels, int32_t width, int32_t height, uint64_t frame) {
    const std::string number = std::to_string(frame);
    const Canvas canvas(pixels, width, height);
    // A cell is 34 wide, which leaves 10 between digits. For frame 125 the black box is 16 + 34 *
    // 3 = 118 wide and 56 high.
    const int32_t cell = kDigitWidth + kSegment * 2;
    canvas.fill(0, 0, kMargin * 2 + cell * static_cast<int32_t>(number.size()), kMargin * 2 + kDigitHeight,
                kBlack);
    for (size_t i = 0; i < number.size(); ++i)
        canvas.digit(kMargin + cell * static_cast<int32_t>(i), kMargin, number[i] - '0');
}

} // namespace

uint32_t FramePainter::cameraRowColour(int32_t y, int32_t camera, uint64_t frame) {
    // The bands move down: row y shows what row y - offset showed in frame 0 (one full cycle of
    // bands added, so the index never goes below zero).
    const uint64_t cycle = static_cast<uint64_t>(kBandHeight) * kBands.size();
    // The cycle is 240 rows, so the picture's bands repeat every 30 frames. In frame 3 the offset
    // is 24: row 0 gives 216 / 40 = 5, the last colour, and row 24 gives 6, which wraps to the
    // first. `y` must not be negative.
    const uint64_t offset = frame * kBandStep % cycle;
    const uint64_t band = (static_cast<uint64_t>(y) + cycle - offset) / kBandHeight;
    return kBands[(band + static_cast<uint64_t>(camera)) % kBands.size()];
}

void FramePainter::paintCamera(uint32_t* pixels, int32_t width, int32_t height, int32_t camera,
                               uint64_t frame) {
    if (width <= 0 || height <= 0)
        return;
    const size_t stride = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * stride;
        std::fill(row, row + stride, cameraRowColour(y, camera, frame));
    }
    drawNumber(pixels, width, height, frame);
}

void FramePainter::paint(uint32_t* pixels, int32_t width, int32_t height, int32_t display, uint64_t frame,
                         std::vector<uint32_t>& row) {
    if (width <= 0 || height <= 0)
        return;
    const Tint tint = kTints[static_cast<size_t>(display) % kTints.size()];
    row.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        // Shade grows from 64 at the left edge to just under 255 at the right: with width 1920, x
        // 960 gives 64 + 95 = 159.
        const uint32_t shade = 64 + static_cast<uint32_t>(x) * 191 / static_cast<uint32_t>(width);
        row[static_cast<size_t>(x)] = rgba(tint.r * shade / 255, tint.g * shade / 255, tint.b * shade / 255);
    }
    // The remainder is below width, so the bar starts inside the row: with width 800, frame 60
    // gives 960 % 800 = 160. Near the right edge it is cut off, not wrapped; from 784 only 16
    // pixels turn white.
    const int32_t bar = static_cast<int32_t>(frame * kBarStep % static_cast<uint64_t>(width));
    std::fill(row.begin() + bar, row.begin() + std::min(bar + kBarWidth, width), kWhite);

    const size_t stride = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * stride, row.data(), stride * sizeof(uint32_t));

    drawNumber(pixels, width, height, frame);
}

} // namespace standin

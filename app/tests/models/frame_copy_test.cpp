#include "common/frame_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Every shape takes the streaming body, its unaligned head and its tail, alone or together: the
// result must equal a row-by-row memcpy, and nothing past the packed target may change.
TEST(FrameCopy, CopiesEveryRowWhateverTheAlignmentAndStride)
{
    struct Shape {
        const char* name;
        size_t row;
        size_t stride;
        size_t height;
        size_t targetOffset; // from a 64-byte boundary
    };
    const std::vector<Shape> shapes = {
        {"packed_aligned", 7680, 7680, 9, 0},   {"packed_unaligned", 7680, 7680, 9, 4},
        {"padded_rows", 400, 448, 7, 0},        {"padded_unaligned", 400, 448, 7, 20},
        {"shorter_than_a_block", 12, 12, 3, 8}, {"single_pixel", 4, 4, 1, 36},
        {"odd_row_bytes", 1924, 1940, 5, 16},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<uint8_t> source(shape.stride * shape.height);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i * 31 + (i >> 8));
        const size_t packed = shape.row * shape.height;
        std::vector<uint8_t> storage(packed + 128, 0xee);
        uint8_t* base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
        uint8_t* target = base + shape.targetOffset;
        ASSERT_LE(size_t(target - storage.data()) + packed + 1, storage.size());
        copyFrameRows(target, source.data(), shape.row, shape.stride, shape.height);
        for (size_t y = 0; y < shape.height; ++y) {
            for (size_t x = 0; x < shape.row; ++x)
                ASSERT_EQ(target[y * shape.row + x], source[y * shape.stride + x])
                    << "row " << y << " byte " << x;
        }
        EXPECT_EQ(target[packed], 0xee);
        if (target != storage.data()) {
            EXPECT_EQ(target[-1], 0xee);
        }
    }
}

} // namespace

// The pixel-buffer renderer: its channel, and frames written from another thread while the UI
// thread reads them.
#include "platform/pixelbuffer_texture_renderer.h"

#include "async_test_helper.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using testing_support::await;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

namespace {

// The channel hands the record's address over as an integer, so it is cast back to a pointer here.
// The reference aliases the memory at that address and copies nothing.
const TextureRgbaRecord& recordAt(uint64_t address)
{
    return *reinterpret_cast<const TextureRgbaRecord*>(uintptr_t(address));
}

// A frame whose every byte is `value`, rows `stride` bytes apart (the padding holds 0xEE).
std::vector<uint8_t> frameOf(uint8_t value, int width, int height, int stride)
{
    // With width 2 and stride 8 there is no padding. With width 64 and stride 268, 12 bytes of
    // 0xEE end each row, and a reader that takes rows as packed mixes them into the pixels.
    std::vector<uint8_t> bytes(size_t(stride) * size_t(height), 0xEE);
    for (int y = 0; y < height; ++y)
        std::fill_n(bytes.begin() + qsizetype(y) * stride, width * 4, value);
    return bytes;
}

// Compares each pixel byte with the first one. The first byte goes to `value` even when the result
// is false. The image must not be null and must have four bytes per pixel.
bool uniform(const QImage& image, uint8_t& value)
{
    value = image.constBits()[0];
    for (int y = 0; y < image.height(); ++y) {
        // Rows are fetched one by one because a QImage may pad its scan lines.
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width() * 4; ++x) {
            if (row[x] != value)
                return false;
        }
    }
    return true;
}

} // namespace

TEST(PixelbufferTextureRendererTest, ChannelAnswersOnALaterTurnAndRefusesUnknownKeys)
{
    PixelbufferTextureRenderer renderer;
    auto create = renderer.invokeMethod("createTexture", Json{{"key", 7}});
    // Checked before any event loop turn, so a result computed within the call itself would fail
    // here.
    EXPECT_FALSE(create.isReady()) << "an answer of the same turn";
    const Json id = await(std::move(create));
    ASSERT_TRUE(id.is_number_integer());
    EXPECT_GT(id.get<int64_t>(), 0);

    const Json address = await(renderer.invokeMethod("getTexturePtr", Json{{"key", 7}}));
    ASSERT_TRUE(address.is_number_unsigned());
    const TextureRgbaRecord& record = recordAt(address.get<uint64_t>());
    EXPECT_EQ(record.size, sizeof(TextureRgbaRecord));
    ASSERT_NE(record.onRgba, nullptr);

    LogCapture log;
    struct Row {
        const char* name;
        const char* method;
        Json arguments;
        Json answer;
    };
    // Key 7 is live while these run. A refusal has the type of the method's normal answer where
    // there is one: -1 for an id, false for a close, null otherwise.
    const Row rows[] = {
        {"second texture of a key", "createTexture", Json{{"key", 7}}, -1},
        {"create without a key", "createTexture", Json::object(), -1},
        {"pointer of an unknown key", "getTexturePtr", Json{{"key", 8}}, nullptr},
        {"close of an unknown key", "closeTexture", Json{{"key", 8}}, false},
        {"key as text", "closeTexture", Json{{"key", "7"}}, false},
        {"unknown method", "resizeTexture", Json{{"key", 7}}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(await(renderer.invokeMethod(row.method, row.arguments)), row.answer);
    }
    // Still one: the second create added nothing, and the close with the text "7" did not match
    // the number 7.
    EXPECT_EQ(renderer.textureCount(), 1);
    EXPECT_EQ(await(renderer.invokeMethod("closeTexture", Json{{"key", 7}})), true);
    EXPECT_EQ(renderer.textureCount(), 0);
    EXPECT_TRUE(renderer.latestImage(id.get<int64_t>()).isNull());
}

TEST(PixelbufferTextureRendererTest, FramesShareOneNoticeAndBadFramesAreDropped)
{
    PixelbufferTextureRenderer renderer;
    const int64_t id = renderer.createTexture(1);
    const TextureRgbaRecord& record = recordAt(*renderer.texturePtr(1));
    int notices = 0;
    renderer.addRepaintListener([&](int64_t) { ++notices; });
    const auto good = frameOf(9, 2, 2, 8);
    // The loop does not return to the event loop, so no notice can run between the three writes.
    // The single drain afterwards delivers what they queued.
    for (int i = 0; i < 3; ++i)
        record.onRgba(record.context, good.data(), 2, 2, 8);
    testing_support::drainEvents();
    ASSERT_EQ(renderer.frameCount(id), 3u);
    EXPECT_EQ(notices, 1) << "frames written before the notice ran share it";

    LogCapture log;
    // The value 5 differs from the good frame's 9, so a bad frame that got through would show in
    // the image as well as in the count.
    const auto other = frameOf(5, 2, 2, 8);
    record.onRgba(record.context, nullptr, 2, 2, 8);
    record.onRgba(record.context, other.data(), 2, 2, 7); // stride below width x 4
    record.onRgba(record.context, other.data(), 0, 2, 8);
    record.onRgba(record.context, other.data(), 2, -1, 8);
    EXPECT_EQ(renderer.frameCount(id), 3u);
    // One line for each refusal: null data, stride 7 below 2 x 4 = 8, zero width and negative
    // height.
    EXPECT_EQ(log.lines().filter("frame dropped").size(), 4);
    uint8_t value = 0;
    const QImage image = renderer.latestImage(id);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_TRUE(uniform(image, value));
    EXPECT_EQ(value, 9);
}

// A writer thread plays the core: it writes frames of a padded stride as fast as it can while the
// UI thread reads; every image read is one whole frame, frames only move forward, notices coalesce,
// and closing right after the writer is told to stop waits for its running write.
TEST(PixelbufferTextureRendererTest, FramesFromAWriterThreadArriveWholeAndInOrder)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    // 64 x 4 + 12 = 268 bytes per row, so the renderer has to honour the stride to deliver whole
    // rows.
    constexpr int kStride = kWidth * 4 + 12;
    constexpr int kFrames = 400;
    PixelbufferTextureRenderer renderer;
    const int64_t id = renderer.createTexture(3);
    const TextureRgbaRecord* record = &recordAt(*renderer.texturePtr(3));
    int notices = 0;
    // `notices` is a plain int that the loop below reads, so this listener has to run on the UI
    // thread and not on the writer's.
    renderer.addRepaintListener([&](int64_t textureId) {
        EXPECT_EQ(textureId, id);
        ++notices;
    });

    std::vector<std::vector<uint8_t>> frames;
    // Values start at 1, so the first image read passes the comparison with `last` = 0, and end at
    // 250, so they fit a byte without wrapping.
    for (int value = 1; value <= 250; ++value)
        frames.push_back(frameOf(uint8_t(value), kWidth, kHeight, kStride));
    std::atomic<bool> registered{true};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int frame = 0; registered.load(); ++frame) {
            // From frame 249 on the index stays at the last entry and the value at 250. Starting
            // over at 1 would look like a frame going backwards.
            const auto& bytes = frames[size_t(std::min(frame, int(frames.size()) - 1))];
            record->onRgba(record->context, bytes.data(), kWidth, kHeight, kStride);
            // Counted after the call has returned, so `written` holds finished writes.
            written.store(frame + 1);
        }
    });

    uint8_t last = 0;
    int reads = 0;
    QImage held; // kept across many frames: no frame may be written into it
    uint8_t heldValue = 0;
    const bool done = runUntil([&] {
        const QImage image = renderer.latestImage(id);
        if (held.isNull() && !image.isNull()) {
            // A plain assignment shares the pixels instead of copying them. A deep copy would hide
            // a later write into the same buffer.
            held = image;
            uniform(held, heldValue);
        }
        if (!image.isNull()) {
            uint8_t value = 0;
            EXPECT_EQ(image.size(), QSize(kWidth, kHeight));
            EXPECT_TRUE(uniform(image, value)) << "a torn frame";
            // Equal is allowed, because the reader may see the same frame twice and the last value
            // repeats.
            EXPECT_GE(value, last);
            last = value;
            ++reads;
        }
        return written.load() >= kFrames && reads > 10 && notices > 0;
    });
    registered.store(false); // the withdrawal
    // Closed before the join on purpose, so a write may still be running. EXPECT is used up to the
    // join because an early return would destroy a joinable std::thread and end the process.
    EXPECT_TRUE(renderer.closeTexture(3));
    writer.join();
    EXPECT_TRUE(done);
    uint8_t value = 0;
    EXPECT_TRUE(uniform(held, value));
    EXPECT_EQ(value, heldValue) << "a frame was written into an image the painter holds";
    EXPECT_GT(notices, 0);
    // A notice needs at least one frame behind it, so there can be fewer notices than frames but
    // not more.
    EXPECT_LE(notices, written.load());
    testing_support::drainEvents(); // a notice queued before the close finds no texture
}

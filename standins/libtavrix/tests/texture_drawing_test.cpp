// The simulated peer drawing displays into the application's pixel-buffer textures.
#include "core_test_support.h"

#include "texture_record.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace standin::test {
namespace {

// Drives a simulated peer and checks where its displays' frames arrive: in a registered texture's
// callback or as items on the session's stream. Each test writes the peer's configuration, starts
// a session, registers textures by address and has frames painted, then compares the counters in
// the texture with the items posted to the session's port. Those counters are atomics, since a
// test thread may read them while another thread is inside the callback. Painting can be stretched
// in time, which lets the tests show that replacing, withdrawing or closing returns only after a
// running write has ended.
constexpr auto kSession = "000000000000000000000000000000c3";

// Waits for `condition` from another thread; false once the bound has passed, so that a test
// fails instead of hanging.
template <class Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
constexpr auto kPeer = "555";

// A texture as the application keeps it: counts the frames written into it; a write can be slowed
// down so that a registration arriving meanwhile has to wait for it.
struct Texture {
    // The record carries its own size, the context pointer and the callback. It points back at
    // this object, and the session is given the record's address, so the texture has to stay in
    // place while registered.
    TextureRgbaRecord record{sizeof(TextureRgbaRecord), this, &Texture::onRgba};
    std::atomic<int> frames{0};
    std::atomic<bool> writing{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<uint32_t> firstPixel{0};
    std::atomic<int> slowMs{0};

    uint64_t address() { return reinterpret_cast<uintptr_t>(&record); }

    // Raises `writing` first and lowers it last, after counting the frame. A thread that sees
    // `writing` fall back to false therefore also sees that frame in `frames`.
    static void onRgba(void* context, const uint8_t* rgba, int32_t w, int32_t h, int32_t stride) {
        auto* self = static_cast<Texture*>(context);
        self->writing = true;
        EXPECT_EQ(stride, w * 4);
        self->width = w;
        self->height = h;
        // Left in the bottom row: the display's tint, clear of the digits and the moving bar.
        uint32_t pixel = 0;
        // Reads the ninth pixel of the last row: for 200 x 60 the stride is 800, so the offset is
        // 800 * 59 + 32 = 47232 bytes. Copying avoids an unaligned read through a cast pointer.
        std::memcpy(&pixel, rgba + size_t(stride) * size_t(h - 1) + 8 * 4, 4);
        self->firstPixel = pixel;
        std::this_thread::sleep_for(std::chrono::milliseconds(self->slowMs.load()));
        ++self->frames;
        self->writing = false;
    }
};

class TextureDrawingTest : public CoreTest {
protected:
    // The configuration has to be written before the session is added and started; the stream
    // started here posts to `port`, which items() reads.
    void startSession(const Json& config) {
        writeConfig(config);
        EXPECT_EQ(takeSync(wire_session_add_sync(uuid(kSession), text(kPeer), false, false, false, false,
                                                 false, text(""), false, text(""), false, nullptr))[0],
                  "");
        wire_session_start(port, uuid(kSession), text(kPeer));
    }
    // Registering address 0 withdraws the display's current texture.
    void registerTexture(int display, uint64_t address) {
        takeSync(wire_session_register_pixelbuffer_texture(uuid(kSession), display, address));
    }
    // What the session's stream got: "texture<d>", "frame<d>" or the event's name.
    std::vector<std::string> items() {
        std::vector<std::string> names;
        for (const auto& message : posted(port)) {
            if (message.size() < 2)
                continue;
            const Json& item = message.at(1);
            // Kind 2 is a texture notice with display and GPU flag, kind 1 a frame with its
            // display. Other kinds add nothing, so ordinary events don't disturb the exact
            // comparisons.
            const int kind = item.at(0).at("int32").get<int>();
            if (kind == 2)
                names.push_back("texture" + std::to_string(item.at(1).at("int32").get<int>()) +
                                (item.at(2).get<bool>() ? "gpu" : ""));
            else if (kind == 1)
                names.push_back("frame" + std::to_string(item.at(1).at("int32").get<int>()));
        }
        return names;
    }
    static Json peer(bool useTextures) {
        // The second display starts at x = 200, right where the first one ends. Their different
        // sizes let a test tell which display was drawn.
        return {{"use_texture_render", useTextures},
                {"remote_peers",
                 {{"*",
                   {{"fps", 0},
                    {"displays",
                     {{{"width", 200}, {"height", 60}}, {{"x", 200}, {"width", 120}, {"height", 40}}}}}}}}};
    }

    const int64_t port = newPort();
};

} // namespace

TEST_F(TextureDrawingTest, ARegisteredTextureGetsTheFramesInsteadOfTheStream) {
    startSession(peer(true));
    EXPECT_TRUE(takeSync(wire_main_get_use_texture_render())[0].get<bool>());
    EXPECT_FALSE(takeSync(wire_main_has_gpu_texture_render())[0].get<bool>());
    Texture texture;
    registerTexture(0, texture.address());
    registerTexture(0, texture.address()); // the same record again: no second notice
    ASSERT_EQ(standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0), 1);
    ASSERT_EQ(standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0), 1);
    // Posted messages are drained before items() looks at them.
    standin_drain();
    EXPECT_EQ(items(), (std::vector<std::string>{"texture0"}));
    EXPECT_GE(texture.frames.load(), 2);
    EXPECT_EQ(texture.width.load(), 200);
    EXPECT_EQ(texture.height.load(), 60);

    // A record of the wrong size is refused: the display goes on through the stream.
    Texture wrong;
    wrong.record.size = 8;
    registerTexture(1, wrong.address());
    // Display 1 has to be shown before it is painted. The call gets a port of its own, apart from
    // the session's stream.
    wire_session_switch_display(newPort(), true, uuid(kSession), ints({1}));
    ASSERT_EQ(standin_make_frame("00000000-0000-0000-0000-0000000000c3", 1), 1);
    standin_drain();
    EXPECT_EQ(wrong.frames.load(), 0);
    EXPECT_EQ(items().back(), "frame1");
}

TEST_F(TextureDrawingTest, ReplacingOrWithdrawingWaitsForTheRunningWrite) {
    startSession(peer(true));
    Texture first;
    Texture second;
    // Keeps the write open for 200 ms, long enough for the registration below to arrive in the
    // middle of it.
    first.slowMs = 200;
    registerTexture(0, first.address());
    std::thread painting([] { standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0); });
    if (!waitUntil([&] { return first.writing.load(); })) {
        // Joined before failing, because destroying a joinable std::thread terminates the process.
        painting.join();
        FAIL() << "no write began";
    }
    registerTexture(0, second.address());
    EXPECT_FALSE(first.writing.load()) << "returned while the old record was written";
    EXPECT_EQ(first.frames.load(), 1);
    painting.join();

    second.slowMs = 200;
    std::thread again([] { standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0); });
    if (!waitUntil([&] { return second.writing.load(); })) {
        again.join();
        FAIL() << "no write began";
    }
    registerTexture(0, 0);
    EXPECT_FALSE(second.writing.load());
    again.join();
    const int written = second.frames.load();
    ASSERT_EQ(standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0), 1) << "back to the stream";
    standin_drain();
    EXPECT_EQ(second.frames.load(), written);
    // One notice for each of the two records, then the third frame on the stream, as no texture is
    // left.
    EXPECT_EQ(items(), (std::vector<std::string>{"texture0", "texture0", "frame0"}));
}

TEST_F(TextureDrawingTest, ClosingTheSessionWaitsForTheRunningWrite) {
    startSession(peer(true));
    Texture texture;
    texture.slowMs = 200;
    registerTexture(0, texture.address());
    std::thread painting([] { standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0); });
    while (!texture.writing.load())
        std::this_thread::yield();
    wire_session_close(newPort(), uuid(kSession));
    EXPECT_FALSE(texture.writing.load()) << "returned while the session's record was written";
    EXPECT_EQ(texture.frames.load(), 1);
    painting.join();
}

TEST_F(TextureDrawingTest, WithAllDisplaysShownEachIsDrawnIntoItsTexture) {
    startSession(peer(false));
    Texture left;
    Texture right;
    registerTexture(0, left.address());
    registerTexture(1, right.address());
    ASSERT_EQ(standin_make_frame("00000000-0000-0000-0000-0000000000c3", 0), 1);
    standin_drain();
    EXPECT_EQ(left.frames.load(), 0) << "one display shown, no texture rendering: the stream";

    // Showing both displays sends frames to the textures even though the peer's configuration
    // turns texture rendering off.
    wire_session_switch_display(newPort(), true, uuid(kSession), ints({0, 1}));
    for (int display : {0, 1})
        ASSERT_EQ(standin_make_frame("00000000-0000-0000-0000-0000000000c3", display), 1);
    standin_drain();
    EXPECT_GE(left.frames.load(), 1);
    EXPECT_GE(right.frames.load(), 1);
    EXPECT_EQ(right.width.load(), 120);
    EXPECT_NE(left.firstPixel.load(), right.firstPixel.load()) << "each display has its own tint";
}

} // namespace standin::test

namespace standin::test {

// At the peer's highest rate a write always follows the last: a withdrawal still gets through.
TEST_F(TextureDrawingTest, AWithdrawalIsNotStarvedByWritesAtFullRate) {
    Json config = peer(true);
    // At 1000 frames a second the period is 1 ms, shorter than the 2 ms each write takes.
    config["remote_peers"]["*"]["fps"] = 1000;
    startSession(config);
    Texture texture;
    texture.slowMs = 2; // longer than the peer's period: the next write is due when one ends
    registerTexture(0, texture.address());
    if (!waitUntil([&] { return texture.frames.load() >= 5; })) {
        // The peer keeps painting by itself, so the local texture is withdrawn before it goes out
        // of scope.
        registerTexture(0, 0);
        FAIL() << "the peer does not write at its rate";
    }
    // Runs on another thread so that the wait for it can be given a limit.
    auto withdrawal = std::async(std::launch::async, [&] { registerTexture(0, 0); });
    ASSERT_EQ(withdrawal.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const int written = texture.frames.load();
    // 20 ms spans about twenty periods, ample time for a late write to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(texture.frames.load(), written) << "a write after the withdrawal returned";
}

} // namespace standin::test

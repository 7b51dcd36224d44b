/*
 * Checks how a frame's length header is encoded and decoded, then sends frames through a connected
 * pair of local sockets. The header tests work on plain bytes, while the socket tests put
 * write_frame on one end and read_frame on the other and wait for each result before the next
 * step. Failures are told apart by a word: health-frame-size for a length outside 1 to
 * max_frame_body, health-receive for a stream that ends early, health-send for a failed write.
 */
#include "transport/health_frame.h"
#include "transport/health_frame_header.h"

#include "support/run_async.h"

#include <asio/local/connect_pair.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::transport {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The low two bits of the first byte hold the header size minus one, and the length sits above
// them, low byte first. For 100 that is 100 * 4 + 1 = 401 = 0x0191, stored as 91 01. The pairs
// 63/64 and 16383/16384 are the edges where one more byte is needed.
TEST(FrameHeader, WritesTheShortestHeader) {
    const struct {
        std::size_t length;
        Bytes header;
    } rows[] = {
        {1, {0x04}},
        {40, {0xA0}},
        {63, {0xFC}},
        {64, {0x01, 0x01}},
        {100, {0x91, 0x01}},
        {110, {0xB9, 0x01}},
        {16383, {0xFD, 0xFF}},
        {16384, {0x02, 0x00, 0x01}},
        {131072, {0x02, 0x00, 0x08}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        const auto header = encode_frame_header(row.length);
        ASSERT_TRUE(header);
        EXPECT_EQ(Bytes(header->view().begin(), header->view().end()), row.header);
        // The first byte alone must tell the header size, so a reader can learn from it how many
        // more bytes to fetch.
        EXPECT_EQ(frame_header_length(header->bytes[0]), row.header.size());
        EXPECT_EQ(decode_frame_header(header->view()), row.length);
    }
    EXPECT_FALSE(encode_frame_header(0));
    EXPECT_FALSE(encode_frame_header(max_frame_body + 1));
}

// A header longer than necessary is still read: 05 00 has size bits 01 for two bytes, and 5 >> 2 =
// 1. The limit applies to the decoded length, so 06 00 08 is 0x080006 >> 2 = 131073 and is
// refused.
TEST(FrameHeader, ReadsLongerHeadersAndRefusesBadLengths) {
    const struct {
        const char* name;
        Bytes header;
        std::optional<std::size_t> length;
    } rows[] = {
        {"two bytes for a short body", {0x05, 0x00}, 1},
        {"four bytes", {0x07, 0x01, 0x00, 0x00}, 65},
        {"exactly the maximum", {0x03, 0x00, 0x08, 0x00}, 131072},
        {"zero in one byte", {0x00}, std::nullopt},
        {"zero in three bytes", {0x02, 0x00, 0x00}, std::nullopt},
        {"one byte over the maximum", {0x06, 0x00, 0x08}, std::nullopt},
        {"huge four-byte value", {0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(frame_header_length(row.header[0]), row.header.size());
        EXPECT_EQ(decode_frame_header(row.header), row.length);
    }
}

class FrameIo : public ::testing::Test {
protected:
    FrameIo() : m_near(m_io), m_far(m_io) { asio::local::connect_pair(m_near, m_far); }

    // Declared before the sockets, which are built on it and must be destroyed first.
    asio::io_context m_io;
    PipeSocket m_near;
    PipeSocket m_far;
};

// The write completes before the read starts, so the socket buffers have to take the whole frame,
// up to 131072 + 3 bytes.
TEST_F(FrameIo, WrittenFrameReadsBackWhole) {
    for (std::size_t length : {std::size_t{1}, std::size_t{64}, std::size_t{16384}, max_frame_body}) {
        SCOPED_TRACE(length);
        const std::string body(length, 'x');
        const auto written = test::run_async<Result<void>>(m_io, [&] { return write_frame(m_far, body); });
        ASSERT_TRUE(written);
        const auto read = test::run_async<Result<std::string>>(m_io, [&] { return read_frame(m_near); });
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, body);
    }
}

TEST_F(FrameIo, RefusesToWriteAnEmptyOrOversizeBody) {
    for (std::size_t length : {std::size_t{0}, max_frame_body + 1}) {
        const std::string body(length, 'x');
        const auto written = test::run_async<Result<void>>(m_io, [&] { return write_frame(m_far, body); });
        ASSERT_FALSE(written);
        EXPECT_EQ(test::word_of(written), "health-frame-size");
    }
    // Nothing was sent.
    m_far.close();
    // With the far end closed, a silent stream ends in health-receive. A header for length 0 or
    // 131073 would have given health-frame-size instead.
    const auto read = test::run_async<Result<std::string>>(m_io, [&] { return read_frame(m_near); });
    EXPECT_EQ(test::word_of(read), "health-receive");
}

TEST_F(FrameIo, WriteToAClosedPeerFails) {
    m_near.close();
    const auto written = test::run_async<Result<void>>(m_io, [&] { return write_frame(m_far, "{}"); });
    ASSERT_FALSE(written);
    EXPECT_EQ(test::word_of(written), "health-send");
}

// The last two rows send a header and no body, yet expect health-frame-size, so the length must be
// judged before the body is awaited. 0x0C announces three bytes in a one-byte header.
TEST_F(FrameIo, ReadRefusals) {
    const struct {
        const char* name;
        Bytes bytes;
        const char* word;
    } rows[] = {
        {"nothing", {}, "health-receive"},
        {"header cut short", {0x02, 0x00}, "health-receive"},
        {"stream ends after the header", {0x0C}, "health-receive"},
        {"stream ends inside the body", {0x0C, 'a', 'b'}, "health-receive"},
        {"length zero", {0x00}, "health-frame-size"},
        {"length over the maximum", {0x06, 0x00, 0x08}, "health-frame-size"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row closes its far end, so it needs a pair of its own. Bytes written before the
        // close stay readable.
        PipeSocket near(m_io), far(m_io);
        asio::local::connect_pair(near, far);
        asio::write(far, asio::buffer(row.bytes));
        far.close();
        const auto read = test::run_async<Result<std::string>>(m_io, [&] { return read_frame(near); });
        ASSERT_FALSE(read);
        EXPECT_EQ(test::word_of(read), row.word);
    }
}

} // namespace
} // namespace vesk::transport

/*
 * Sends and receives single frames over a stream socket as coroutines, each step awaited before
 * the next. Writing encodes the header first, so a bad length fails with nothing sent, then sends
 * header and body one after the other. Reading takes the first header byte, the rest of the header
 * and then the body. The two helpers reduce partial transfers to a yes or no, which the frame
 * functions turn into error words.
 */
#include "transport/health_frame.h"

#include "transport/health_frame_header.h"

#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace vesk::transport {
namespace {

// Writes every byte; a write that fails or accepts nothing is a failure.
asio::awaitable<bool> write_exactly(PipeSocket& pipe, asio::const_buffer bytes) {
    while (bytes.size() > 0) {
        asio::error_code error;
        const std::size_t written =
            co_await pipe.async_write_some(bytes, asio::redirect_error(asio::use_awaitable, error));
        // Zero bytes without an error would leave the buffer unchanged and repeat the loop
        // forever.
        if (error || written == 0)
            co_return false;
        bytes += written;
    }
    co_return true;
}

// Reads until the buffer is full; the stream ending first is a failure.
asio::awaitable<bool> read_exactly(PipeSocket& pipe, asio::mutable_buffer bytes) {
    asio::error_code error;
    const std::size_t got =
        co_await asio::async_read(pipe, bytes, asio::redirect_error(asio::use_awaitable, error));
    co_return !error && got == bytes.size();
}

} // namespace

// The body is only viewed, so the caller must keep its bytes and the pipe alive until the
// awaitable has finished.
asio::awaitable<Result<void>> write_frame(PipeSocket& pipe, std::string_view body) {
    const auto header = encode_frame_header(body.size());
    if (!header)
        co_return ErrorWord("health-frame-size");
    if (!co_await write_exactly(pipe, asio::buffer(header->bytes.data(), header->size)))
        co_return ErrorWord("health-send");
    if (!co_await write_exactly(pipe, asio::buffer(body.data(), body.size())))
        co_return ErrorWord("health-send");
    co_return Result<void>();
}

asio::awaitable<Result<std::string>> read_frame(PipeSocket& pipe) {
    std::array<std::uint8_t, max_frame_header> header{};
    if (!co_await read_exactly(pipe, asio::buffer(header.data(), 1)))
        co_return ErrorWord("health-receive");
    const std::size_t header_length = frame_header_length(header[0]);
    if (header_length > 1 &&
        !co_await read_exactly(pipe, asio::buffer(header.data() + 1, header_length - 1))) {
        co_return ErrorWord("health-receive");
    }
    const auto body_length = decode_frame_header({header.data(), header_length});
    if (!body_length)
        co_return ErrorWord("health-frame-size");
    // The decoded length is at most 131072 here, which bounds what a peer's header can make this
    // allocate.
    std::string body(*body_length, '\0');
    if (!co_await read_exactly(pipe, asio::buffer(body.data(), body.size())))
        co_return ErrorWord("health-receive");
    co_return body;
}

} // namespace vesk::transport

// One length-prefixed frame on the health pipe: the header of health_frame_header.h, then one
// compact JSON text as its body. A failed frame leaves the connection unusable.
#pragma once

#include "vesk_update_error.h"

#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include <string>
#include <string_view>

namespace vesk::transport {

using PipeSocket = asio::local::stream_protocol::socket;

// Checks the length (1 to 131072 bytes) before anything is sent, then writes the shortest header
// and the body, each to its last byte. The pipe stays open.
// Words: "health-frame-size", "health-send".
asio::awaitable<Result<void>> write_frame(PipeSocket& pipe, std::string_view body);

// Reads one header (1 to 4 bytes, the first byte says how many) and exactly the body it announces.
// Words: "health-receive" (a failed read, or the stream ends early), "health-frame-size".
asio::awaitable<Result<std::string>> read_frame(PipeSocket& pipe);

} // namespace vesk::transport

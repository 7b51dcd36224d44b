// Length prefix of one health-pipe frame: the little-endian number L * 4 + (N - 1), N header bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vesk::transport {

inline constexpr std::size_t max_frame_body = 0x20000;
inline constexpr std::size_t max_frame_header = 4;
// Largest header value a reader accepts: 131072 * 4 + 3.
inline constexpr std::uint32_t max_frame_header_value = max_frame_body * 4 + 3;

struct FrameHeader {
    std::array<std::uint8_t, max_frame_header> bytes{};
    std::size_t size = 0;

    std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// The shortest header for a body of `body_length` bytes (1 to 3 bytes written); nullopt when the
// body is empty or longer than max_frame_body.
std::optional<FrameHeader> encode_frame_header(std::size_t body_length);

// Total header length announced by the first header byte (1 to 4).
constexpr std::size_t frame_header_length(std::uint8_t first) {
    return (first & 0x3u) + 1;
}

// Body length of a complete received header (1 to 4 bytes, little endian, missing high bytes 0);
// nullopt when it is 0 or above max_frame_body.
std::optional<std::size_t> decode_frame_header(std::span<const std::uint8_t> header);

} // namespace vesk::transport

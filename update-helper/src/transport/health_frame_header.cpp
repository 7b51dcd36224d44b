/*
 * Converts between a body length and its little-endian header bytes, whose low two bits tell a
 * reader how long the header is.
 */
#include "transport/health_frame_header.h"

namespace vesk::transport {

std::optional<FrameHeader> encode_frame_header(std::size_t body_length) {
    if (body_length == 0 || body_length > max_frame_body)
        return std::nullopt;
    FrameHeader header;
    // The limits follow from the factor 4: 63 * 4 = 252 still fits one byte, 16383 * 4 + 1 = 65533
    // still fits two. A 110-byte body gives 441, sent as 0xB9 0x01.
    header.size = body_length < 64 ? 1 : body_length < 16384 ? 2 : 3;
    const std::uint32_t value =
        static_cast<std::uint32_t>(body_length) * 4 + static_cast<std::uint32_t>(header.size - 1);
    for (std::size_t i = 0; i < header.size; ++i)
        header.bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return header;
}

std::optional<std::size_t> decode_frame_header(std::span<const std::uint8_t> header) {
    if (header.empty() || header.size() > max_frame_header)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < header.size(); ++i)
        value |= static_cast<std::uint32_t>(header[i]) << (8 * i);
    if (value < 4 || value > max_frame_header_value)
        return std::nullopt;
    // The division drops the two header-length bits: 441 / 4 = 110.
    return value / 4;
}

} // namespace vesk::transport

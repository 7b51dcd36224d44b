// The version resource as the stand-in stores it inside an executable: the UTF-16LE key
// "VS_VERSION_INFO" with its NUL, the 32-bit little-endian length of the information that
// follows, then the information, which starts with the fixed-file-info block (52 bytes,
// signature 0xFEEF04BD). A program that should carry a version embeds the bytes of
// version_resource() in its image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk::platform {

inline constexpr std::uint32_t fixed_file_info_signature = 0xFEEF04BD;
inline constexpr std::size_t fixed_file_info_size = 52;
inline constexpr char16_t version_resource_key[] = u"VS_VERSION_INFO";
inline constexpr std::size_t version_resource_key_size = sizeof version_resource_key; // with NUL
inline constexpr std::size_t version_resource_size = version_resource_key_size + 4 + fixed_file_info_size;

constexpr std::array<unsigned char, version_resource_size>
version_resource(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision) {
    std::array<unsigned char, version_resource_size> bytes{};
    std::size_t at = 0;
    const auto put32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes[at++] = static_cast<unsigned char>(value >> shift);
    };
    for (char16_t unit : version_resource_key) {
        bytes[at++] = static_cast<unsigned char>(unit & 0xff);
        bytes[at++] = static_cast<unsigned char>(unit >> 8);
    }
    put32(fixed_file_info_size);
    put32(fixed_file_info_signature);
    put32(0x00010000);                                         // structure version
    put32(static_cast<std::uint32_t>(major) << 16 | minor);    // file version, most significant
    put32(static_cast<std::uint32_t>(build) << 16 | revision); // file version, least significant
    put32(static_cast<std::uint32_t>(major) << 16 | minor);    // product version, most significant
    put32(static_cast<std::uint32_t>(build) << 16 | revision); // product version, least significant
    return bytes;                                              // flags, OS, type, subtype and date stay zero
}

} // namespace vesk::platform

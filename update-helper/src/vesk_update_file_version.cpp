/*
 * Reads a file's version information into memory, finds the fixed block inside it and splits two
 * of its 32-bit values into four numbers.
 */
#include "vesk_update_file_version.h"

#include "platform/file_version.h"
#include "platform/file_version_resource.h"

namespace vesk {
namespace {

constexpr std::uint32_t max_version_info = 1u << 20;

std::uint32_t read_u32(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

} // namespace

Result<FileVersion> read_file_version(std::string_view path) {
    const auto size = platform::file_version_info_size(path);
    if (!size || *size < 1 || *size > max_version_info)
        return ErrorWord("file-version");
    const auto info = platform::file_version_info(path, *size);
    if (!info)
        return ErrorWord("file-version");
    // The block is a view into info, so it must lie wholly within that buffer; its size is tested
    // before the first read_u32.
    const auto block = platform::query_root_block(*info);
    if (!block || block->data() == nullptr || block->size() < platform::fixed_file_info_size ||
        block->data() < info->data() || block->data() + block->size() > info->data() + info->size() ||
        read_u32(*block, 0) != platform::fixed_file_info_signature) {
        return ErrorWord("file-version");
    }
    // Each value carries two numbers, the high half first: 0x00020005 at offset 8 gives major 2
    // and minor 5.
    const std::uint32_t most = read_u32(*block, 8);
    const std::uint32_t least = read_u32(*block, 12);
    return FileVersion{static_cast<std::uint16_t>(most >> 16), static_cast<std::uint16_t>(most),
                       static_cast<std::uint16_t>(least >> 16), static_cast<std::uint16_t>(least)};
}

} // namespace vesk

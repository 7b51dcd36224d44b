#include "platform/file_version.h"

#include "platform/file_version_resource.h"
#include "platform/files.h"
#include "platform/test_hooks.h"

#include <algorithm>
#include <string>

namespace vesk::platform {
namespace {

// Executables larger than this are not searched for a resource.
constexpr std::size_t max_image_size = 512u << 20;

// The UTF-16LE key, built here from narrow text so that the searching program does not carry the
// key's bytes itself and never finds a resource in its own code.
std::string resource_key() {
    const std::string_view narrow = "VS_VERSION_INFO";
    std::string key;
    for (char c : narrow) {
        key.push_back(c);
        key.push_back('\0');
    }
    key.append(2, '\0');
    return key;
}

// The information bytes that follow the key and its length, and the declared length.
struct Located {
    std::string image;
    std::size_t offset = 0;
    std::uint32_t declared = 0;
};

SysResult<Located> locate(std::string_view path) {
    if (const auto fault = injected_fault("file-version", path))
        return *fault;
    auto handle = open_file(path, {});
    if (!handle)
        return handle.error();
    auto image = read_up_to(*handle, max_image_size);
    if (!image)
        return image.error();
    const std::string key = resource_key();
    const auto at = std::search(image->begin(), image->end(), key.begin(), key.end());
    const std::size_t offset = static_cast<std::size_t>(at - image->begin()) + key.size();
    if (at == image->end() || offset + 4 > image->size())
        return SysError::NotFound;
    std::uint32_t declared = 0;
    for (int i = 3; i >= 0; --i) {
        declared = declared << 8 | static_cast<unsigned char>((*image)[offset + static_cast<std::size_t>(i)]);
    }
    return Located{std::move(image).value(), offset + 4, declared};
}

} // namespace

SysResult<std::uint32_t> file_version_info_size(std::string_view path) {
    auto located = locate(path);
    if (!located)
        return located.error();
    return located->declared;
}

SysResult<std::vector<unsigned char>> file_version_info(std::string_view path, std::uint32_t size) {
    auto located = locate(path);
    if (!located)
        return located.error();
    std::vector<unsigned char> info(size, 0);
    const std::size_t available =
        std::min<std::size_t>({size, located->declared, located->image.size() - located->offset});
    std::copy_n(located->image.begin() + static_cast<std::ptrdiff_t>(located->offset), available,
                info.begin());
    return info;
}

SysResult<std::span<const unsigned char>> query_root_block(std::span<const unsigned char> info) {
    if (info.empty())
        return SysError::NotFound;
    return info.first(std::min(info.size(), fixed_file_info_size));
}

} // namespace vesk::platform

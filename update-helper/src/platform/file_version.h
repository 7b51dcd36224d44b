// The version information of an executable file (GetFileVersionInfoSizeW, GetFileVersionInfoW,
// VerQueryValueW on the root block). The stand-in finds the resource laid out in
// file_version_resource.h inside the file.
#pragma once

#include "platform/sys_error.h"

#include <span>
#include <string_view>
#include <vector>

namespace vesk::platform {

// The size the resource declares for its information; NotFound when the file has none.
SysResult<std::uint32_t> file_version_info_size(std::string_view path);

// The information, read into a zero-filled buffer of `size` bytes.
SysResult<std::vector<unsigned char>> file_version_info(std::string_view path, std::uint32_t size);

// The root block ("\"): where the fixed-file-info lies inside info, and its length.
SysResult<std::span<const unsigned char>> query_root_block(std::span<const unsigned char> info);

} // namespace vesk::platform

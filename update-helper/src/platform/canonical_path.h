// The canonical form of a path: opened with links followed (no access rights, every sharing,
// directories allowed) and read back as the final path of the handle, "\\?\X:\…".
#pragma once

#include "platform/sys_error.h"

#include <string>
#include <string_view>

namespace vesk::platform {

// NotFound when nothing is there; InvalidPath when it resolves outside every drive.
SysResult<std::string> canonical_path(std::string_view windows_path);

} // namespace vesk::platform

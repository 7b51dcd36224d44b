// The position of an open file (SetFilePointerEx).
#pragma once

#include "platform/file_handle.h"
#include "platform/sys_error.h"

namespace vesk::platform {

// Moves the handle's position back to offset 0.
SysResult<void> seek_to_start(const FileHandle& handle);

} // namespace vesk::platform

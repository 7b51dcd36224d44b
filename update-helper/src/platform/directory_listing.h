// The entries of an open directory (FindFirstFileW / FindNextFileW).
#pragma once

#include "platform/file_handle.h"
#include "platform/sys_error.h"

#include <string>
#include <vector>

namespace vesk::platform {

// The names of the directory's entries in the order the system returns them, without "." and
// "..". Names are the raw bytes the file system holds; the caller checks their encoding.
SysResult<std::vector<std::string>> list_directory(const FileHandle& directory);

} // namespace vesk::platform

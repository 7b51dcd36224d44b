// Drive-letter paths on this machine: the folder named by VESKARA_WINDOWS_ROOT holds one
// subfolder per drive letter ("C" for C:). The logic above keeps the Windows forms; only this
// layer knows where a drive lies.
#pragma once

#include "platform/sys_error.h"

#include <string>
#include <string_view>

namespace vesk::platform {

inline constexpr char windows_root_variable[] = "VESKARA_WINDOWS_ROOT";
// Optional overrides of the known folders; unset, they are their standard places on C:.
inline constexpr char common_files_x64_variable[] = "VESKARA_COMMON_FILES_X64";
inline constexpr char system_directory_variable[] = "VESKARA_SYSTEM_DIRECTORY";

// "C:\a\b" or "\\?\C:\a\b" (the drive letter in any case) to the path on this machine. Refuses
// (InvalidPath) a relative, UNC or device path, an empty, "." or ".." component, and a component
// holding "/" or NUL, so a mapped path never leaves its drive. An unset root is InvalidPath too.
SysResult<std::string> native_path(std::string_view windows_path);

// The reverse, for a canonical path of this machine: "\\?\C:\a\b". A path outside every drive
// folder is InvalidPath.
SysResult<std::string> windows_path_of(std::string_view native);

enum class KnownFolder {
    ProgramFilesCommonX64, // "C:\Program Files\Common Files"
    System,                // "C:\Windows\System32"
};

// The folder's Windows path; NotFound while VESKARA_WINDOWS_ROOT is unset.
SysResult<std::string> known_folder_path(KnownFolder folder);

} // namespace vesk::platform

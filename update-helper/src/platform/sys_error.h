// What a platform call reports when it fails. The logic above maps it to its own ErrorWord; the
// kind is never printed.
#pragma once

#include "platform/expected.h"

#include <optional>
#include <string_view>

namespace vesk::platform {

enum class SysError {
    NotFound,         // ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND
    AlreadyExists,    // ERROR_ALREADY_EXISTS / ERROR_FILE_EXISTS
    AccessDenied,     // ERROR_ACCESS_DENIED
    SharingViolation, // ERROR_SHARING_VIOLATION (32)
    LockViolation,    // ERROR_LOCK_VIOLATION (33)
    InvalidParameter, // ERROR_INVALID_PARAMETER (a process that no longer exists, among others)
    InvalidPath,      // a path outside every drive, or not of the drive-letter form
    NotADirectory,
    Busy,
    Timeout,
    Io, // any other failure
};

// Parses the names used in fault injection ("not-found", "access-denied", ...).
std::optional<SysError> sys_error_from_name(std::string_view name);

template <class T> using SysResult = Expected<T, SysError>;

// Maps an errno value to the nearest kind.
SysError sys_error_from_errno(int error);

} // namespace vesk::platform

/*
 * Brings failures from two sources, the text names in injected faults and errno values, to one set
 * of SysError kinds. They differ on unknown input: a name without a match gives nullopt, so the
 * caller can ignore it, while an errno without a match still counts as a failure and becomes Io.
 */
#include "platform/sys_error.h"

#include <cerrno>
#include <utility>

namespace vesk::platform {

std::optional<SysError> sys_error_from_name(std::string_view name) {
    static constexpr std::pair<std::string_view, SysError> names[] = {
        {"not-found", SysError::NotFound},
        {"already-exists", SysError::AlreadyExists},
        {"access-denied", SysError::AccessDenied},
        {"sharing-violation", SysError::SharingViolation},
        {"lock-violation", SysError::LockViolation},
        {"invalid-parameter", SysError::InvalidParameter},
        {"invalid-path", SysError::InvalidPath},
        {"not-a-directory", SysError::NotADirectory},
        {"busy", SysError::Busy},
        {"timeout", SysError::Timeout},
        {"io", SysError::Io},
    };
    for (const auto& [text, error] : names) {
        if (text == name)
            return error;
    }
    return std::nullopt;
}

SysError sys_error_from_errno(int error) {
    switch (error) {
    case ENOENT:
        return SysError::NotFound;
    case EEXIST:
        return SysError::AlreadyExists;
    case EACCES:
    case EPERM:
        return SysError::AccessDenied;
    // EAGAIN has the same value on Linux and lands here too, so a caller that means a held byte
    // range by it must test errno first.
    case EWOULDBLOCK:
        return SysError::SharingViolation;
    case ESRCH:
    case EINVAL:
        return SysError::InvalidParameter;
    case ENOTDIR:
        return SysError::NotADirectory;
    case EBUSY:
    case ETXTBSY:
        return SysError::Busy;
    case ETIMEDOUT:
        return SysError::Timeout;
    default:
        return SysError::Io;
    }
}

} // namespace vesk::platform

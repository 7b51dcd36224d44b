/*
 * Rewinds through lseek, which moves the offset of the open file description, so duplicates of the
 * descriptor are rewound too.
 */
#include "platform/file_position.h"

#include "platform/test_hooks.h"

#include <unistd.h>

#include <cerrno>

namespace vesk::platform {

SysResult<void> seek_to_start(const FileHandle& handle) {
    if (const auto fault = injected_fault("seek", handle.opened_as()))
        return *fault;
    if (::lseek(handle.native(), 0, SEEK_SET) != 0)
        return sys_error_from_errno(errno);
    return {};
}

} // namespace vesk::platform

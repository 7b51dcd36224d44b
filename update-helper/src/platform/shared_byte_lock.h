// The shared form of the byte-range lock (LockFileEx with LOCKFILE_FAIL_IMMEDIATELY and without
// LOCKFILE_EXCLUSIVE_LOCK): any number of shared holders, none beside an exclusive one.
#pragma once

#include "platform/file_handle.h"
#include "platform/sys_error.h"

#include <cstdint>

namespace vesk::platform {

// An open-file-description read lock; LockViolation while another handle holds the range
// exclusively. Released with the handle.
SysResult<void> lock_byte_range_shared(const FileHandle& handle, std::uint64_t offset, std::uint64_t length);

}  // namespace vesk::platform

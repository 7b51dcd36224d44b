// File locks that exclude other handles, in this process and in others.
#pragma once

#include "platform/file_handle.h"
#include "platform/sys_error.h"

#include <cstdint>

namespace vesk::platform {

enum class LockMode {
    Exclusive, // LOCKFILE_EXCLUSIVE_LOCK
    Shared,    // any number of shared holders, none beside an exclusive one
};

// LockFileEx(LOCKFILE_FAIL_IMMEDIATELY, with LOCKFILE_EXCLUSIVE_LOCK for Exclusive): an
// open-file-description lock, so a second handle in the same process conflicts as on Windows.
// LockViolation when a conflicting lock is held. Released with the handle.
SysResult<void> lock_byte_range(const FileHandle& handle, std::uint64_t offset, std::uint64_t length,
                                LockMode mode = LockMode::Exclusive);
SysResult<void> unlock_byte_range(const FileHandle& handle, std::uint64_t offset, std::uint64_t length);

// Whole-file exclusion without waiting (the share-mode stand-in). SharingViolation when
// another handle holds a conflicting lock. Released with the handle.
SysResult<void> try_lock_exclusive(const FileHandle& handle);
SysResult<void> try_lock_shared(const FileHandle& handle);

} // namespace vesk::platform

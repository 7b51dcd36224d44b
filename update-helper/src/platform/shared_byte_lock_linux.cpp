/*
 * Takes a shared lock on a byte range with one fcntl call that never waits, after injected faults
 * had their turn.
 */
#include "platform/shared_byte_lock.h"

#include "platform/test_hooks.h"

#include <cerrno>
#include <fcntl.h>

namespace vesk::platform {

SysResult<void> lock_byte_range_shared(const FileHandle& handle, std::uint64_t offset, std::uint64_t length) {
  if (const auto fault = injected_fault("lock", handle.opened_as())) return *fault;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (::fcntl(handle.native(), F_OFD_SETLK, &lock) == 0) return {};
  // Tested before the general mapping, which would turn EAGAIN into SharingViolation and EACCES
  // into AccessDenied.
  if (errno == EAGAIN || errno == EACCES) return SysError::LockViolation;
  return sys_error_from_errno(errno);
}

}  // namespace vesk::platform

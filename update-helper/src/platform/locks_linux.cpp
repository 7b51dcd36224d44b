/*
 * Takes and drops advisory locks on an open file without waiting. Byte ranges go through
 * set_ofd_lock, which reports a conflict as LockViolation; whole-file locks go through try_flock,
 * which reports it as SharingViolation. Both helpers first ask for an injected "lock" fault, so a
 * test can make an unlock fail as well.
 */
#include "platform/locks.h"

#include "platform/test_hooks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vesk::platform {
namespace {

// The lock belongs to the open file description, not to the process: two separate opens within one
// process can conflict, and closing an unrelated descriptor of the same file drops nothing.
SysResult<void> set_ofd_lock(const FileHandle& handle, short type, std::uint64_t offset,
                             std::uint64_t length) {
    if (const auto fault = injected_fault("lock", handle.opened_as()))
        return *fault;
    // F_OFD_SETLK requires l_pid to be zero, which the empty braces ensure.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    // A length of 0 reaches to the end of the file, however far it grows.
    lock.l_len = static_cast<off_t>(length);
    if (::fcntl(handle.native(), F_OFD_SETLK, &lock) == 0)
        return {};
    if (errno == EAGAIN || errno == EACCES)
        return SysError::LockViolation;
    return sys_error_from_errno(errno);
}

SysResult<void> try_flock(const FileHandle& handle, int operation) {
    if (const auto fault = injected_fault("lock", handle.opened_as()))
        return *fault;
    int result;
    do {
        result = ::flock(handle.native(), operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return {};
    if (errno == EWOULDBLOCK)
        return SysError::SharingViolation;
    return sys_error_from_errno(errno);
}

} // namespace

SysResult<void> lock_byte_range(const FileHandle& handle, std::uint64_t offset, std::uint64_t length,
                                LockMode mode) {
    return set_ofd_lock(handle, mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

SysResult<void> unlock_byte_range(const FileHandle& handle, std::uint64_t offset, std::uint64_t length) {
    return set_ofd_lock(handle, F_UNLCK, offset, length);
}

SysResult<void> try_lock_exclusive(const FileHandle& handle) {
    return try_flock(handle, LOCK_EX);
}

SysResult<void> try_lock_shared(const FileHandle& handle) {
    return try_flock(handle, LOCK_SH);
}

} // namespace vesk::platform

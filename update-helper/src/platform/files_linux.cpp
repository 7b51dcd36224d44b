/*
 * Implements the file operations on Linux calls. Operations that take a Windows path map it
 * through native_path before touching the disk, and most first ask injected_fault whether to fail
 * instead. Opens go through open_existing or an exclusive create, and the resulting FileHandle
 * owns the descriptor. Successful changes and flushes are reported to the test hooks only after
 * the system call has succeeded. Creating, deleting and removing leave the parent folder
 * unflushed, so a caller that needs the change to survive a power loss must flush it; move_file
 * does so itself when write_through is set.
 */
#include "platform/files.h"

#include "platform/drives.h"
#include "platform/file_modes.h"
#include "platform/locks.h"
#include "platform/test_hooks.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vesk::platform {
namespace {

FileAttributes attributes_of(const struct stat& st) {
    FileAttributes a;
    a.directory = S_ISDIR(st.st_mode);
    a.reparse_point = S_ISLNK(st.st_mode);
    a.regular_file = S_ISREG(st.st_mode);
    a.size = static_cast<std::uint64_t>(st.st_size);
    return a;
}

int access_flags(Access access) {
    switch (access) {
    case Access::Read:
        return O_RDONLY;
    case Access::Write:
        return O_WRONLY;
    case Access::ReadWrite:
        return O_RDWR;
    }
    return O_RDONLY;
}

std::string proc_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Opens the object at native without following a link there, then turns the inspection
// descriptor into a usable one for a file or directory. The object cannot be swapped between
// the two steps: the second open goes through the first descriptor.
SysResult<int> open_existing(const std::string& native, int flags) {
    // O_PATH with O_NOFOLLOW yields a descriptor for a link itself instead of failing, and doesn't
    // block on a pipe or trigger a device's open.
    const int inspect = ::open(native.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (inspect < 0)
        return sys_error_from_errno(errno);
    struct stat st {};
    if (::fstat(inspect, &st) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(inspect);
        return sys_error_from_errno(error);
    }
    int fd = inspect;
    if (S_ISDIR(st.st_mode)) {
        // The requested flags are ignored for a directory, since Linux refuses to open one for
        // writing.
        fd = ::openat(inspect, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (S_ISREG(st.st_mode)) {
        // Reopening through procfs gives the same inode a new open file description with the
        // requested access. O_NOFOLLOW must be absent here, as the procfs entry is itself a link.
        fd = ::open(proc_fd_path(inspect).c_str(), flags | O_CLOEXEC);
    } else {
        // Links, pipes, sockets and devices keep the O_PATH descriptor: fstat works on it, read
        // and write fail.
        return inspect;
    }
    const int error = errno;
    ::close(inspect);
    if (fd < 0)
        return sys_error_from_errno(error);
    return fd;
}

// "/srv/w/C/a" gives "/srv/w/C". A path directly under "/" or without a slash is refused.
SysResult<std::string> parent_of(const std::string& native) {
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return SysError::InvalidPath;
    return native.substr(0, slash);
}

SysResult<void> fsync_recorded(int fd) {
    if (::fsync(fd) != 0)
        return sys_error_from_errno(errno);
    record_flush(fd);
    return {};
}

// O_DIRECTORY and O_NOFOLLOW make this fail on a file or a link rather than flush something else.
SysResult<void> flush_directory(const std::string& native_dir) {
    const int fd = ::open(native_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return sys_error_from_errno(errno);
    const auto result = fsync_recorded(fd);
    ::close(fd);
    return result;
}

} // namespace

SysResult<FileHandle> open_file(std::string_view path, OpenOptions options) {
    if (const auto fault = injected_fault("open", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    const int flags = access_flags(options.access);
    // A placeholder, as SysResult<int> has no empty state; each branch below overwrites it.
    SysResult<int> fd = SysError::Io;
    if (options.disposition == Disposition::OpenExisting) {
        fd = open_existing(*native, flags);
    } else {
        // O_EXCL tells a file made by this call from one already there, so only real creations are
        // recorded. The new file is owner-only: 0600, or 0700 for a "*.exe" name, less the umask.
        const int created = ::open(native->c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   file_mode(path, false));
        if (created >= 0) {
            fd = created;
            record_created("create", *native);
        } else if (errno == EEXIST && options.disposition == Disposition::OpenAlways) {
            // Something is already there, so it is opened under the same link rules as
            // OpenExisting.
            fd = open_existing(*native, flags);
        } else {
            fd = sys_error_from_errno(errno);
        }
    }
    if (!fd)
        return fd.error();
    // From here the handle owns the descriptor, so a failed lock below closes it on return.
    FileHandle handle(*fd, std::string(path));
    if (options.share == Share::None) {
        struct stat st {};
        // flock doesn't work on the O_PATH descriptors that links and special files get, so these
        // are opened without exclusion.
        if (::fstat(handle.native(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            if (auto locked = try_lock_exclusive(handle); !locked)
                return locked.error();
        }
    }
    return handle;
}

SysResult<FileHandle> open_directory(std::string_view path) {
    if (const auto fault = injected_fault("open-directory", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    auto fd = open_existing(*native, O_RDONLY);
    if (!fd)
        return fd.error();
    return FileHandle(*fd, std::string(path));
}

SysResult<FileAttributes> attributes(const FileHandle& handle) {
    if (const auto fault = injected_fault("attributes", handle.opened_as()))
        return *fault;
    struct stat st {};
    if (::fstat(handle.native(), &st) != 0)
        return sys_error_from_errno(errno);
    return attributes_of(st);
}

SysResult<FileAttributes> attributes_no_follow(std::string_view path) {
    if (const auto fault = injected_fault("attributes", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    struct stat st {};
    if (::lstat(native->c_str(), &st) != 0)
        return sys_error_from_errno(errno);
    return attributes_of(st);
}

// Returns fewer bytes than the limit only at end of file; a limit of 0 returns an empty string
// without reading.
SysResult<std::string> read_up_to(const FileHandle& handle, std::size_t limit) {
    if (const auto fault = injected_fault("read", handle.opened_as()))
        return *fault;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        // With a limit of 70000, the first request is for 65536 bytes and, if that is filled, the
        // next for 4464.
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        const ssize_t got = ::read(handle.native(), buffer, want);
        if (got < 0) {
            // A signal arrived before any data was transferred, so the same request is repeated.
            if (errno == EINTR)
                continue;
            return sys_error_from_errno(errno);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Loops because write() may accept only part of the bytes. On failure, the part already written
// stays in the file.
SysResult<void> write_all(const FileHandle& handle, std::string_view bytes) {
    if (const auto fault = injected_fault("write", handle.opened_as()))
        return *fault;
    // The start offset and the full view are kept for record_write, since the loop advances the
    // position and shrinks bytes.
    const off_t offset = ::lseek(handle.native(), 0, SEEK_CUR);
    const std::string_view all = bytes;
    while (!bytes.empty()) {
        const ssize_t put = ::write(handle.native(), bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return sys_error_from_errno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    record_write(handle.native(), static_cast<std::uint64_t>(offset), all);
    return {};
}

SysResult<void> flush(const FileHandle& handle) {
    if (const auto fault = injected_fault("flush", handle.opened_as()))
        return *fault;
    return fsync_recorded(handle.native());
}

SysResult<void> flush_folder(std::string_view path) {
    if (const auto fault = injected_fault("flush-folder", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    return flush_directory(*native);
}

// Takes a path already in native form, so there is no mapping step and no fault point.
SysResult<void> flush_parent_folder(std::string_view native) {
    auto parent = parent_of(std::string(native));
    if (!parent)
        return parent.error();
    return flush_directory(*parent);
}

void start_flush(const FileHandle& handle) {
    ::sync_file_range(handle.native(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

// An error doesn't always mean that nothing moved: once the rename has succeeded, a failing flush
// is still returned, with the object already at its new path.
SysResult<void> move_file(std::string_view from, std::string_view to, MoveOptions options) {
    if (const auto fault = injected_fault("move", to))
        return *fault;
    auto source = native_path(from);
    if (!source)
        return source.error();
    auto target = native_path(to);
    if (!target)
        return target.error();
    if (options.replace_existing) {
        // A reader or a share-mode-0 holder of the target keeps it from being replaced.
        const int held = ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // Owns the descriptor until the end of this block, so the lock is held across the rename.
        // A missing target or a link leaves it at -1, and the rename goes ahead without a lock.
        FileHandle target_handle(held, std::string(to));
        if (held >= 0) {
            struct stat st {};
            if (::fstat(held, &st) == 0 && S_ISREG(st.st_mode)) {
                if (auto locked = try_lock_exclusive(target_handle); !locked)
                    return locked.error();
            }
        }
        // rename() swaps the target atomically: other processes see the old object or the new one,
        // never a gap.
        if (::rename(source->c_str(), target->c_str()) != 0)
            return sys_error_from_errno(errno);
    } else if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
        return sys_error_from_errno(errno);
    }
    // Recorded before the flushes, as the names have changed even if one of those fails.
    record_path("move", *source, *target);
    if (options.write_through) {
        // The moved object itself, then the directories whose entries changed.
        // A link has no data of its own to flush (ELOOP).
        const int moved = ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (moved < 0 && errno != ELOOP)
            return sys_error_from_errno(errno);
        if (moved >= 0) {
            const auto synced = fsync_recorded(moved);
            ::close(moved);
            if (!synced)
                return synced.error();
        }
        auto source_dir = parent_of(*source);
        auto target_dir = parent_of(*target);
        if (!source_dir || !target_dir)
            return SysError::InvalidPath;
        // The new entry is flushed before the removal of the old one, and a move within one folder
        // needs just a single flush.
        if (auto flushed = flush_directory(*target_dir); !flushed)
            return flushed.error();
        if (*source_dir != *target_dir) {
            if (auto flushed = flush_directory(*source_dir); !flushed)
                return flushed.error();
        }
    }
    return {};
}

// Removes a link itself, not its target. A directory is refused; remove_empty_directory handles
// those.
SysResult<void> delete_file(std::string_view path) {
    if (const auto fault = injected_fault("delete", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    if (::unlink(native->c_str()) != 0)
        return sys_error_from_errno(errno);
    record_path("remove", *native);
    return {};
}

SysResult<void> remove_empty_directory(std::string_view path) {
    if (const auto fault = injected_fault("remove-directory", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    // rmdir refuses a folder that still has entries, so contents are never lost here.
    if (::rmdir(native->c_str()) != 0)
        return sys_error_from_errno(errno);
    record_path("rmdir", *native);
    return {};
}

SysResult<std::string> final_path(const FileHandle& handle) {
    if (const auto fault = injected_fault("final-path", handle.opened_as()))
        return *fault;
    char buffer[PATH_MAX + 1];
    // readlink adds no terminating NUL, so the returned length bounds the text below.
    const ssize_t length = ::readlink(proc_fd_path(handle.native()).c_str(), buffer, PATH_MAX);
    if (length <= 0)
        return sys_error_from_errno(errno);
    struct stat st {};
    if (::fstat(handle.native(), &st) != 0)
        return sys_error_from_errno(errno);
    // An unlinked object has no final path (procfs would show its old name plus " (deleted)").
    if (st.st_nlink == 0 && !S_ISLNK(st.st_mode))
        return SysError::NotFound;
    const std::string_view resolved(buffer, static_cast<std::size_t>(length));
    // Objects without a place in the file system, such as anonymous pipes, show as "pipe:[...]"
    // and not as an absolute path.
    if (!resolved.starts_with('/'))
        return SysError::NotFound;
    // procfs reports the path with links resolved, the canonical form that windows_path_of
    // expects.
    return windows_path_of(resolved);
}

} // namespace vesk::platform

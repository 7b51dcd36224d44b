// Files and directories by Windows path (CreateFileW, FlushFileBuffers, MoveFileExW,
// GetFinalPathNameByHandleW). Every open works on the link itself rather than its target
// (FILE_FLAG_OPEN_REPARSE_POINT); a link is reported as a reparse point.
//
// Not emulated: Linux cannot refuse delete or rename to other processes, so "no delete sharing"
// on held handles protects nothing here. Share mode 0 is emulated as an exclusive flock taken at
// open; a second such open, in this process or another, fails with SharingViolation.
#pragma once

#include "platform/file_handle.h"
#include "platform/sys_error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::platform {

struct FileAttributes {
    bool directory = false;     // FILE_ATTRIBUTE_DIRECTORY
    bool reparse_point = false; // FILE_ATTRIBUTE_REPARSE_POINT: a link
    bool regular_file = false;  // neither of the above, and not a device, pipe or socket
    std::uint64_t size = 0;

    // A directory that is not a link.
    bool real_directory() const { return directory && !reparse_point; }
};

enum class Access { Read, Write, ReadWrite };
enum class Share { None, Read, ReadWrite };
enum class Disposition {
    OpenExisting,
    CreateNew,  // AlreadyExists when anything (a link too) is at the path
    OpenAlways, // create when missing
};

struct OpenOptions {
    Access access = Access::Read;
    Share share = Share::ReadWrite;
    Disposition disposition = Disposition::OpenExisting;
};

// A file, or whatever is at the path, not followed if it is a link. A directory opens read-only.
SysResult<FileHandle> open_file(std::string_view path, OpenOptions options);

// The directory open mode: read access, no delete sharing, links not followed, directories
// allowed (FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS). Opens whatever is there;
// the caller checks attributes().
SysResult<FileHandle> open_directory(std::string_view path);

SysResult<FileAttributes> attributes(const FileHandle& handle);

// The attributes of what is at path, without following a link there.
SysResult<FileAttributes> attributes_no_follow(std::string_view path);

// Reads from the current position until end of file or `limit` bytes. Pass max + 1 as the
// limit to tell an oversized file from one of exactly the maximum size.
SysResult<std::string> read_up_to(const FileHandle& handle, std::size_t limit);
SysResult<void> write_all(const FileHandle& handle, std::string_view bytes);
SysResult<void> flush(const FileHandle& handle);
// Starts writing the file's data to disk without waiting, so that a later flush() of many files
// finds most of it written. Only a hint: it never fails, and flush() is still required.
void start_flush(const FileHandle& handle);

// The flush rule. A power loss keeps a file's data up to its last flush, and a new, renamed or
// removed entry only once its folder has been flushed. So after creating, renaming or removing an
// entry whose survival the journal relies on, its parent folder is flushed before the journal step
// that depends on it is written: create_directory flushes its parent; a created file that must
// survive is flushed, then its folder; a write-through move flushes both folders.
//
// Flushes a folder's entries: FlushFileBuffers on a handle opened with FILE_FLAG_BACKUP_SEMANTICS
// (fsync of a directory descriptor here). The folder itself is not followed if it is a link.
SysResult<void> flush_folder(std::string_view path);
// The same for the folder holding a native path; for the layer's own use.
SysResult<void> flush_parent_folder(std::string_view native);

struct MoveOptions {
    bool replace_existing = false; // MOVEFILE_REPLACE_EXISTING
    bool write_through = false;    // MOVEFILE_WRITE_THROUGH: flush the moved object and both parents
};

// Moves a file or directory. Without replace_existing an existing target is AlreadyExists.
// With it, a target held open with share mode 0 (or a shared flock, as a reader takes) is
// SharingViolation.
SysResult<void> move_file(std::string_view from, std::string_view to, MoveOptions options);

SysResult<void> delete_file(std::string_view path);
SysResult<void> remove_empty_directory(std::string_view path);

// The final path of an open handle, "\\?\X:\…". A file that no longer has a name, or lies
// outside every drive, is a failure.
SysResult<std::string> final_path(const FileHandle& handle);

} // namespace vesk::platform

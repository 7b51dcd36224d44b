#include "platform/directory_listing.h"

#include "platform/test_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vesk::platform {

SysResult<std::vector<std::string>> list_directory(const FileHandle& directory) {
    if (const auto fault = injected_fault("list", directory.opened_as()))
        return *fault;
    // A second descriptor of the same open directory, so the listing has its own position and
    // closing it leaves the caller's handle open.
    const int fd = ::openat(directory.native(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return sys_error_from_errno(errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return sys_error_from_errno(error);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return sys_error_from_errno(error);
    return names;
}

} // namespace vesk::platform

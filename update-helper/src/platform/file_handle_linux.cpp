/*
 * Keeps each descriptor with one owner: release() gives it up without closing, while reset()
 * closes it and may be called repeatedly.
 */
#include "platform/file_handle.h"

#include <unistd.h>

namespace vesk::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this check, self-assignment would close the descriptor it means to keep.
    if (this != &other) {
        reset();
        m_fd = other.release();
        m_opened_as = std::move(other.m_opened_as);
    }
    return *this;
}

int FileHandle::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileHandle::reset() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace vesk::platform

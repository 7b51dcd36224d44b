// An open file, directory or link: the stand-in for a Windows HANDLE from CreateFileW.
#pragma once

#include <string>
#include <utility>

namespace vesk::platform {

// Owns one file descriptor and closes it when released; moved, never copied. A handle to a link
// (opened without following it) or to anything that is neither a file nor a directory can only
// be inspected: reads and writes through it fail. It remembers the path it was opened with, for
// fault injection in test builds; the logic never uses that path.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(int fd, std::string opened_as) : m_fd(fd), m_opened_as(std::move(opened_as)) {}
    FileHandle(FileHandle&& other) noexcept
        : m_fd(other.release()), m_opened_as(std::move(other.m_opened_as)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    bool valid() const { return m_fd >= 0; }
    int native() const { return m_fd; }
    const std::string& opened_as() const { return m_opened_as; }
    int release();
    void reset();

private:
    int m_fd = -1;
    std::string m_opened_as;
};

} // namespace vesk::platform

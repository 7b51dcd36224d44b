// Processes: identity, handles, waits, image paths and snapshots (OpenProcess,
// GetProcessTimes, WaitForSingleObject, QueryFullProcessImageNameW, process snapshots).
// The helper and every test program read a process's identity with the same functions here.
#pragma once

#include "platform/sys_error.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::platform {

// A process id with the process's creation time as a Windows file time (100-ns intervals since
// 1601). Here the creation time is the boot time plus the start ticks of /proc/<pid>/stat.
struct ProcessIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t process_start = 0;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

std::uint32_t current_process_id();

// InvalidParameter when no such process exists.
SysResult<std::uint64_t> process_start_time(std::uint32_t process_id);
SysResult<ProcessIdentity> current_process_identity();

// An open process (a pidfd): it keeps naming the same process even after its id is reused.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ProcessHandle(int pidfd, std::uint32_t process_id) : m_pidfd(pidfd), m_process_id(process_id) {}
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    bool valid() const { return m_pidfd >= 0; }
    std::uint32_t process_id() const { return m_process_id; }
    int native() const { return m_pidfd; }

private:
    int m_pidfd = -1;
    std::uint32_t m_process_id = 0;
};

// InvalidParameter when no such process exists (ERROR_INVALID_PARAMETER).
SysResult<ProcessHandle> open_process(std::uint32_t process_id);

// The creation time of the opened process; InvalidParameter once it has been reaped.
SysResult<std::uint64_t> process_start_time(const ProcessHandle& process);

enum class WaitResult { Exited, TimedOut };

// A zero timeout only polls.
SysResult<WaitResult> wait_for_exit(const ProcessHandle& process, std::chrono::milliseconds timeout);

// The image path in Windows form ("\\?\C:\…\tavrix.exe"); a deleted image, or one outside every
// drive, is a failure.
SysResult<std::string> process_image_path(const ProcessHandle& process);

struct ProcessEntry {
    std::uint32_t process_id = 0;
    std::uint32_t parent_process_id = 0;
    std::string exe_name; // the image's file name, as a snapshot entry names it
};

// Every process that can be seen, in no particular order. While a Windows root is set, it is the
// machine: a process whose image lies outside its drives (the test program, another test's
// root) runs elsewhere and is not listed.
SysResult<std::vector<ProcessEntry>> process_snapshot();

} // namespace vesk::platform

/*
 * Reads process data from procfs and pairs it with pidfds so that a reused id is not mistaken for
 * the opened process. The free functions look up an id in /proc, whose entry may belong to a new
 * process by then; the overloads taking a ProcessHandle read the same entry and then check that
 * the pidfd's process is still running. Start times combine the boot time from /proc/stat with the
 * process's own tick count. The snapshot walks /proc without pidfds and tolerates processes that
 * vanish on the way.
 */
#include "platform/processes.h"

#include "platform/drives.h"
#include "platform/test_hooks.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vesk::platform {
namespace {

constexpr std::uint64_t ticks_per_second = 10'000'000;             // file time units
constexpr std::uint64_t unix_epoch_file_time = 116444736000000000; // 1970 in file time
constexpr std::string_view deleted_suffix = " (deleted)";

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Copies until end of file, because procfs files report a size of 0 and cannot be read by
    // their length.
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> boot_time_seconds() {
    const auto stat = read_text("/proc/stat");
    if (!stat)
        return std::nullopt;
    // The leading newline ties the match to the start of a line. The pattern is 7 characters long,
    // hence the + 7 below.
    const std::size_t at = stat->find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    std::uint64_t seconds = 0;
    const char* begin = stat->data() + at + 7;
    const auto [end, error] = std::from_chars(begin, stat->data() + stat->size(), seconds);
    if (error != std::errc() || end == begin)
        return std::nullopt;
    return seconds;
}

// The fields of /proc/<pid>/stat from field 3 on. The command name (field 2) may hold blanks and
// parentheses, so the fields are counted after its last ")".
std::optional<std::vector<std::string>> stat_fields(std::uint32_t process_id) {
    const auto stat = read_text("/proc/" + std::to_string(process_id) + "/stat");
    if (!stat)
        return std::nullopt;
    // With "42 (a) b) S 1 ..." the last ")" is the one after "b", so the first field returned is
    // "S", which is field 3.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream in(stat->substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(std::move(field));
    return fields;
}

// Takes the field number as the proc manual counts it, which must be at least 3, since stat_fields
// drops the first two. Field 22 therefore sits at index 19 and needs at least 20 entries.
template <class T> std::optional<T> stat_number(std::uint32_t process_id, std::size_t field) {
    const auto fields = stat_fields(process_id);
    if (!fields || fields->size() < field - 2)
        return std::nullopt;
    const std::string& text = (*fields)[field - 3];
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters, a sign that T cannot hold or an overflow count as no value, not as a
    // partial one.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

constexpr std::size_t stat_parent_field = 4;
constexpr std::size_t stat_start_time_field = 22;

std::optional<std::string> exe_link(std::uint32_t process_id) {
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
    // readlink adds no terminator, so the returned length alone marks the end of the text. It
    // fails for kernel threads and for processes whose link this user may not read.
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (length <= 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

// A pidfd becomes readable when its process ends, even before the parent has collected it; the
// zero timeout makes this a mere look.
bool has_exited(int pidfd) {
    struct pollfd entry {
        pidfd, POLLIN, 0
    };
    return ::poll(&entry, 1, 0) == 1;
}

} // namespace

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

SysResult<std::uint64_t> process_start_time(std::uint32_t process_id) {
    // Counted in clock ticks since boot, not since 1970, which is why the boot time is added
    // below.
    const auto ticks = stat_number<std::uint64_t>(process_id, stat_start_time_field);
    if (!ticks)
        return SysError::InvalidParameter;
    const auto boot = boot_time_seconds();
    if (!boot)
        return SysError::Io;
    const auto clock_ticks = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    // Multiplying before dividing keeps fractions of a second: at 100 ticks per second, 250 ticks
    // become 2,500,000,000 / 100 = 25,000,000 units, or 2.5 seconds.
    return unix_epoch_file_time + *boot * ticks_per_second + *ticks * ticks_per_second / clock_ticks;
}

SysResult<ProcessIdentity> current_process_identity() {
    const std::uint32_t id = current_process_id();
    auto start = process_start_time(id);
    if (!start)
        return start.error();
    return ProcessIdentity{id, *start};
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_pidfd(other.m_pidfd), m_process_id(other.m_process_id) {
    // The source must forget the descriptor, or its destructor would close the one now owned here.
    other.m_pidfd = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    // Without this test, assigning a handle to itself would close its descriptor and then lose it.
    if (this != &other) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        m_pidfd = other.m_pidfd;
        m_process_id = other.m_process_id;
        other.m_pidfd = -1;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

SysResult<ProcessHandle> open_process(std::uint32_t process_id) {
    if (const auto fault = injected_fault("open-process", std::to_string(process_id)))
        return *fault;
    // An id above INT_MAX would turn negative as a pid_t, so it is refused before the call, like
    // 0.
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(INT_MAX)) {
        return SysError::InvalidParameter;
    }
    const long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0u);
    // ESRCH gets its own mapping so that a missing process gives InvalidParameter, as the header
    // promises.
    if (pidfd < 0)
        return errno == ESRCH ? SysError::InvalidParameter : sys_error_from_errno(errno);
    return ProcessHandle(static_cast<int>(pidfd), process_id);
}

SysResult<std::uint64_t> process_start_time(const ProcessHandle& process) {
    // The read comes before the check on purpose: if the process ended at any time up to the
    // check, the value is discarded. Checking first would leave a gap in which the id could pass
    // to another process.
    auto start = process_start_time(process.process_id());
    // The id may have been reused after the opened process ended; only a live pidfd vouches that
    // the procfs entry read is still the opened process.
    if (has_exited(process.native()))
        return SysError::InvalidParameter;
    return start;
}

SysResult<WaitResult> wait_for_exit(const ProcessHandle& process, std::chrono::milliseconds timeout) {
    struct pollfd entry {
        process.native(), POLLIN, 0
    };
    // poll takes an int, so longer timeouts are cut to INT_MAX milliseconds, about 24.8 days. A
    // timeout of -1 makes poll wait without limit.
    const int wait_ms = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    int result;
    do {
        result = ::poll(&entry, 1, wait_ms);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return sys_error_from_errno(errno);
    // With a single entry the result is 0 or 1, and 1 means that the pidfd has become readable.
    return result == 0 ? WaitResult::TimedOut : WaitResult::Exited;
}

SysResult<std::string> process_image_path(const ProcessHandle& process) {
    const auto image = exe_link(process.process_id());
    // Same order as for the start time: the link is read first, and then the pidfd shows whether
    // it still belonged to this process.
    if (!image || has_exited(process.native()))
        return SysError::InvalidParameter;
    // Linux appends this suffix to the link once the image file has been unlinked.
    if (image->ends_with(deleted_suffix))
        return SysError::NotFound;
    return windows_path_of(*image);
}

SysResult<std::vector<ProcessEntry>> process_snapshot() {
    if (const auto fault = injected_fault("process-snapshot", ""))
        return *fault;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return sys_error_from_errno(errno);
    const char* windows_root = std::getenv(windows_root_variable);
    // An empty variable counts as unset, and then no process is filtered by its image.
    const bool one_machine = windows_root != nullptr && *windows_root != '\0';
    std::vector<ProcessEntry> entries;
    while (const dirent* item = ::readdir(proc)) {
        std::uint32_t id = 0;
        const std::string_view name(item->d_name);
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
        // Only entries whose whole name is a number are processes; "self" or "meminfo" are passed
        // over.
        if (error != std::errc() || end != name.data() + name.size())
            continue;
        const auto parent = stat_number<std::uint32_t>(id, stat_parent_field);
        if (!parent)
            continue; // ended while the snapshot was taken
        std::string exe_name;
        auto image = exe_link(id);
        // Unlike process_image_path, the snapshot keeps a process whose image was deleted, under
        // the name it had.
        if (image && image->ends_with(deleted_suffix))
            image->resize(image->size() - deleted_suffix.size());
        // While a root is set, a process with an unreadable image is dropped too, because nothing
        // shows that it lies on one of the drives. The fallback to comm below thus applies only
        // without a root.
        if (one_machine && (!image || !windows_path_of(*image)))
            continue;
        if (image) {
            exe_name = image->substr(image->rfind('/') + 1);
        } else if (auto comm = read_text("/proc/" + std::to_string(id) + "/comm")) {
            // The kernel ends comm with a newline, and it cuts the names of ordinary processes to
            // 15 characters, so this name can be shorter than the file's.
            if (comm->ends_with('\n'))
                comm->pop_back();
            exe_name = *comm;
        }
        entries.push_back({id, *parent, std::move(exe_name)});
    }
    ::closedir(proc);
    return entries;
}

} // namespace vesk::platform

/*
 * Lets environment variables steer a test run: each hook looks its variable up again at every call
 * and leaves normal behaviour alone when it is unset. The manual clock adds one process-wide
 * offset, which manual sleeps push forward and clock readings return. The recording hooks gather
 * what a line needs, then take recording_mutex, append any bytes to a data file of this process
 * and finally append the line to the log that processes share.
 */
#include "platform/test_hooks.h"

#if VESKARA_TEST_HOOKS

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vesk::platform {

std::optional<SysError> injected_fault(std::string_view operation, std::string_view path) {
    const char* value = std::getenv(test_faults_variable);
    if (!value)
        return std::nullopt;
    std::string_view entries(value);
    while (!entries.empty()) {
        const std::size_t end = entries.find(';');
        const std::string_view entry = entries.substr(0, end);
        // Moves on before the entry is examined, so every `continue` below goes to the next entry;
        // without a further ";" the rest becomes empty and the loop ends.
        entries = end == std::string_view::npos ? std::string_view() : entries.substr(end + 1);
        const std::size_t first = entry.find('|');
        // The operation ends at the first bar and the error starts after the last, so a pattern
        // may itself contain bars: "lock|a|b|busy" has the pattern "a|b". An entry with fewer than
        // two bars is skipped.
        const std::size_t second = entry.rfind('|');
        if (first == std::string_view::npos || first == second)
            continue;
        if (entry.substr(0, first) != operation)
            continue;
        const std::string pattern(entry.substr(first + 1, second - first - 1));
        const std::string subject(path);
        // FNM_NOESCAPE keeps the backslashes of Windows paths literal. Without FNM_PATHNAME, "*"
        // also runs across folder separators.
        if (::fnmatch(pattern.c_str(), subject.c_str(), FNM_NOESCAPE) != 0)
            continue;
        // An unknown error name does not end the search; a later entry can still match.
        if (const auto error = sys_error_from_name(entry.substr(second + 1)))
            return error;
    }
    return std::nullopt;
}

// SIGKILL cannot be caught, so no destructor, exit handler or buffer flush runs, much as in a
// sudden stop. The exit code after it is the shell's form of the same death, 128 + 9.
void crash_point(std::string_view label) {
    const char* value = std::getenv(test_crash_point_variable);
    if (value && label == value) {
        ::kill(::getpid(), SIGKILL);
        ::_exit(137);
    }
}

std::optional<std::chrono::system_clock::time_point> injected_clock() {
    const char* value = std::getenv(test_clock_variable);
    if (!value)
        return std::nullopt;
    const std::string_view text(value);
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be a number: "12x", an empty value or one out of range leaves the clock
    // uninjected.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

bool injected_worker_failure(std::string_view worker) {
    const char* value = std::getenv(test_failing_worker_variable);
    return value != nullptr && worker == value;
}

namespace {

// Starts at zero in each process and is atomic, so sleeps on several threads add up without a
// lock.
std::atomic<std::int64_t> manual_offset_ns{0};

bool manual_waits() {
    const char* value = std::getenv(test_manual_waits_variable);
    return value != nullptr && std::string_view(value) == "1";
}

} // namespace

std::optional<std::chrono::nanoseconds> manual_clock() {
    if (!manual_waits())
        return std::nullopt;
    return std::chrono::nanoseconds(manual_offset_ns.load());
}

bool advance_manual_waits(std::chrono::milliseconds length) {
    if (!manual_waits())
        return false;
    // A sleep of 250 ms adds 250000000 here and returns at once.
    manual_offset_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
    return true;
}

namespace {

// Held while the data file and the log are appended to, which keeps the two in step between
// threads; it also guards the running offset in store_data.
std::mutex recording_mutex;

const char* recording_folder() {
    const char* value = std::getenv(test_recording_variable);
    // An empty value counts as unset, so recording stays off.
    return value && *value ? value : nullptr;
}

void append(const std::string& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Carries on after a short write or an interrupted one; any other failure drops the rest
    // silently, so recording never fails the operation being recorded.
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fd);
}

void append_line(const char* folder, std::string line) {
    line += '\n';
    append(std::string(folder) + "/log", line); // one write of O_APPEND: lines of processes never mix
}

// The bytes go to this process's data file; the field text names where they lie.
std::string store_data(const char* folder, std::string_view bytes) {
    // The offset where the next bytes will lie, kept across calls; the caller must hold
    // recording_mutex. After a first call with 5 bytes, a second with 3 names offset 5 and length
    // 3.
    static std::uint64_t stored = 0;
    const std::string name = "data-" + std::to_string(::getpid());
    append(std::string(folder) + "/" + name, bytes);
    const std::string fields = name + "\t" + std::to_string(stored) + "\t" + std::to_string(bytes.size());
    stored += bytes.size();
    return fields;
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from giving a negative index: 0xAF becomes "af".
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string path_of(int fd) {
    char buffer[PATH_MAX + 1];
    // readlink adds no terminator, so the string is built from the returned length; a failure
    // gives an empty path.
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

void record_path(std::string_view kind, std::string_view native_path, std::string_view other) {
    const char* folder = recording_folder();
    if (!folder)
        return;
    std::string line = std::string(kind) + "\t" + std::string(native_path);
    if (!other.empty())
        line += "\t" + std::string(other);
    const std::lock_guard lock(recording_mutex);
    append_line(folder, std::move(line));
}

// Reads mode and descriptor text back from the disk, so it must be called once the object exists
// and both are set; if lstat fails, nothing is recorded.
void record_created(std::string_view kind, std::string_view native_path) {
    const char* folder = recording_folder();
    if (!folder)
        return;
    const std::string path(native_path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    char text[65536];
    const ssize_t length = ::lgetxattr(path.c_str(), "user.vesk.sddl", text, sizeof text);
    const std::string sddl = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
    const std::lock_guard lock(recording_mutex);
    // The mask drops the file type and keeps the permission and special bits. The mode is written
    // in decimal: 0600 appears as 384.
    append_line(folder, std::string(kind) + "\t" + path + "\t" + std::to_string(st.st_mode & 07777) + "\t" +
                            hex(sddl));
}

void record_write(int fd, std::uint64_t offset, std::string_view bytes) {
    const char* folder = recording_folder();
    if (!folder)
        return;
    const std::string path = path_of(fd);
    const std::lock_guard lock(recording_mutex);
    // The bytes go out before the line that names them, so a log reader does not meet a reference
    // to data still to be written.
    const std::string data = store_data(folder, bytes);
    append_line(folder, "write\t" + path + "\t" + std::to_string(offset) + "\t" + data);
}

void record_flush(int fd) {
    const char* folder = recording_folder();
    if (!folder)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    const std::string path = path_of(fd);
    const std::lock_guard lock(recording_mutex);
    // The descriptor's own type picks the kind, so callers flush files and folders through the
    // same hook.
    append_line(folder, std::string(S_ISDIR(st.st_mode) ? "flush-folder\t" : "flush\t") + path);
}

// Takes path and mode from the caller instead of a descriptor, and stores the file's whole new
// content.
void record_durable_put(std::string_view native_path, std::string_view bytes, unsigned mode) {
    const char* folder = recording_folder();
    if (!folder)
        return;
    const std::lock_guard lock(recording_mutex);
    const std::string data = store_data(folder, bytes);
    append_line(folder,
                "durable-put\t" + std::string(native_path) + "\t" + std::to_string(mode) + "\t" + data);
}

} // namespace vesk::platform

#endif

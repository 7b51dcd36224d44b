#include "platform/test_hooks.h"

#if VESKARA_TEST_HOOKS

#include <fnmatch.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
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
        entries = end == std::string_view::npos ? std::string_view() : entries.substr(end + 1);
        const std::size_t first = entry.find('|');
        const std::size_t second = entry.rfind('|');
        if (first == std::string_view::npos || first == second)
            continue;
        if (entry.substr(0, first) != operation)
            continue;
        const std::string pattern(entry.substr(first + 1, second - first - 1));
        const std::string subject(path);
        if (::fnmatch(pattern.c_str(), subject.c_str(), FNM_NOESCAPE) != 0)
            continue;
        if (const auto error = sys_error_from_name(entry.substr(second + 1)))
            return error;
    }
    return std::nullopt;
}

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
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

bool injected_worker_failure(std::string_view worker) {
    const char* value = std::getenv(test_failing_worker_variable);
    return value != nullptr && worker == value;
}

} // namespace vesk::platform

#endif

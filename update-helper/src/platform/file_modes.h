// The permission bits the layer gives what it creates or opens to readers. Windows has no execute
// bit: a "*.exe" file gets execute bits together with its read bits, or it could not be started.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace vesk::platform {

inline bool names_program(std::string_view path) {
    constexpr std::string_view suffix = ".exe";
    if (path.size() < suffix.size())
        return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != suffix[i])
            return false;
    }
    return true;
}

// A file's mode: private (owner only) or readable by everyone.
inline mode_t file_mode(std::string_view path, bool readable) {
    if (names_program(path))
        return readable ? 0755 : 0700;
    return readable ? 0644 : 0600;
}

} // namespace vesk::platform

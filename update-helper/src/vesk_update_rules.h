// The value rules applied to versions, relative paths and the host service's command line.
// Pure functions of their arguments; any thread.
#pragma once

#include "vesk_update_error.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// major.minor.patch, compared as numbers in that order.
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
    std::string text() const;
};

// Exactly three dot-separated parts of 1 to 6 ASCII digits, no leading zero. Word: "version".
Result<Version> parse_version(std::string_view text);

// A relative path inside an archive, sums file, tree inventory, backup index or service path.
// Words: "archive-path", or "archive-device" for a reserved device name.
Result<void> check_relative_path(std::string_view text);

// The host executable's path from the service's command line, letter case kept: a quoted or
// blank-free "X:\…\*.exe" followed by white space and exactly "--service".
// Words: "service-command", "service-path".
Result<std::string> check_service_command(std::string_view command_line);

// The command line built from a stored executable path: the path quoted (without a leading
// "\\?\"), a blank and "--service".
std::string service_command_for(std::string_view executable_path);

} // namespace vesk

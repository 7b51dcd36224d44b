// The command line: which operation the arguments select, and the numbers they carry.
#pragma once

#include "platform/processes.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

enum class Operation { Version, Identity, Initialize, StartHost, Recover, Launch, Prepare, Update, Apply };

struct Command {
    Operation operation;
    std::vector<std::string> arguments; // without the program name, the switch first
};

// Matches the switch by exact text and the argument count: 1 for --version, --identity,
// --initialize and --start-host; 2 for --recover and --launch; 3 for --prepare; 5 for --update;
// 4 or 6 for --apply. Nothing when no operation matches.
std::optional<Command> match_command(std::span<const std::string> arguments);

// An unsigned decimal number of the width of T: an optional single "+", then one or more ASCII
// digits, nothing else, within range.
template <std::unsigned_integral T> std::optional<T> parse_decimal(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10)
            return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// A process identity from its two arguments (32-bit id, 64-bit start); nothing when either
// does not parse.
std::optional<platform::ProcessIdentity> parse_process_identity(std::string_view process_id,
                                                                std::string_view process_start);

} // namespace vesk

/*
 * Gathers mode names from the environment and the command line into one set, so a name given twice
 * counts once and neither source can remove the other's.
 */
#include "host_modes.h"

#include <charconv>
#include <cstdlib>

namespace vesk::host {
namespace {

// Skips empty items: "close,,late" adds "close" and "late".
void add_list(HealthModes& modes, std::string_view list) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        const auto mode = list.substr(0, comma);
        if (!mode.empty())
            modes.modes.emplace(mode);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

HealthModes health_modes(int argc, char** argv) {
    HealthModes modes;
    if (const char* list = std::getenv(health_modes_variable))
        add_list(modes, list);
    if (const char* delay = std::getenv(health_delay_variable)) {
        const std::string_view text(delay);
        // Reads leading digits, so "250ms" gives 250; without any, the default stays.
        std::from_chars(text.data(), text.data() + text.size(), modes.delay_ms);
    }
    constexpr std::string_view option = "--health=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with(option))
            add_list(modes, arg.substr(option.size()));
    }
    return modes;
}

} // namespace vesk::host

/*
 * Turns the argument list into a Command by looking up the switch and the argument count in a
 * fixed table, and parses process identities from decimal text. Only the shape is checked: paths
 * and ids stay text for the code that runs the operation.
 */
#include "vesk_update_cli.h"

#include <utility>

namespace vesk {

std::optional<Command> match_command(std::span<const std::string> arguments) {
    static constexpr struct {
        std::size_t count;
        std::string_view name;
        Operation operation;
    } table[] = {
        {1, "--version", Operation::Version},       {1, "--identity", Operation::Identity},
        {1, "--initialize", Operation::Initialize}, {1, "--start-host", Operation::StartHost},
        {2, "--recover", Operation::Recover},       {2, "--launch", Operation::Launch},
        {3, "--prepare", Operation::Prepare},       {5, "--update", Operation::Update},
        {4, "--apply", Operation::Apply},           {6, "--apply", Operation::Apply},
    };
    if (arguments.empty())
        return std::nullopt;
    for (const auto& row : table) {
        // The count includes the switch itself: --apply matches with 4 or 6 arguments, while 5
        // match no row.
        if (row.count == arguments.size() && row.name == arguments.front()) {
            return Command{row.operation, {arguments.begin(), arguments.end()}};
        }
    }
    return std::nullopt;
}

std::optional<platform::ProcessIdentity> parse_process_identity(std::string_view process_id,
                                                                std::string_view process_start) {
    const auto id = parse_decimal<std::uint32_t>(process_id);
    const auto start = parse_decimal<std::uint64_t>(process_start);
    // Zero parses as a valid number, so a caller that refuses it must test for it.
    if (!id || !start)
        return std::nullopt;
    return platform::ProcessIdentity{*id, *start};
}

} // namespace vesk

// The transaction's own copy of the helper: copied out of the staged package into the private
// "helper" directory at preparation, recorded in "helper-tree.json" bound to the Binding, and
// re-verified at every use: the boot task's program path, the copy's own entry, its start.
#pragma once

#include "platform/process_start.h"
#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_staging.h"
#include "vesk_update_tree.h"
#include "vesk_update_workspace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

class Transaction;

inline constexpr char helper_directory_name[] = "helper";
inline constexpr char helper_program_name[] = "veskara-update-helper.exe";
inline constexpr char helper_inventory_file_name[] = "helper-tree.json";
inline constexpr std::uint32_t helper_inventory_schema = 1;
inline constexpr std::size_t max_helper_inventory_size = 16384;
inline constexpr std::uint64_t max_helper_program_size = 67108864; // 64 MiB

// The record in "helper-tree.json", members in this order.
struct HelperInventory {
    std::uint32_t schema = helper_inventory_schema;
    Binding binding;
    ExpectedTree expected;
    std::string checksum;
};

// The inventory and the open "helper" directory; owns the directory's handles.
struct HelperBundle {
    HelperInventory inventory;
    PrivateDirectory directory;
};

// The process identity a copy is started with: the launching process, or the requesting client.
struct ClientIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t process_start = 0;
};

// SHA-256 of "[" schema "," binding "," expected "]", each member's compact JSON as given: the
// writer's values, or the reader's as the file wrote them. Word: "helper-inventory".
Result<std::string> inventory_checksum(const nlohmann::ordered_json& schema,
                                       const nlohmann::ordered_json& binding,
                                       const nlohmann::ordered_json& expected);

// One file, "veskara-update-helper.exe", of 1 byte to 64 MiB, and no directory.
Result<void> check_helper_tree(const ExpectedTree& tree);

Result<HelperBundle> build_helper_bundle(const PrivateDirectory& transaction_directory,
                                         const Transaction& transaction, const StagedPackage& staged);
Result<HelperBundle> open_helper_bundle(const PrivateDirectory& transaction_directory,
                                        const Transaction& transaction);
Result<std::string> bundle_helper_path(const HelperBundle& bundle, const Transaction& transaction);
Result<void> check_running_copy(const HelperBundle& bundle);

// Starts the copy with "--apply", the id, this process's identity and the client's, when given;
// the caller takes its id and never waits for it.
Result<platform::StartedProcess> launch_helper_copy(const HelperBundle& bundle,
                                                    std::optional<ClientIdentity> client);

} // namespace vesk

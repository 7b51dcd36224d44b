// Tree inventories: the exact files (size, SHA-256) and directories a trusted tree holds, the walk
// that proves a directory on disk is such a tree, the installed form of a package tree, the copy
// into a candidate directory, and the "package-tree.json" cache of a transaction.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk {

class PrivateDirectory;
class Transaction;

struct TreeFile {
    std::uint64_t size = 0;
    std::string sha256; // 64 lower-case hex digits

    friend bool operator==(const TreeFile&, const TreeFile&) = default;
};

// Paths are relative, "/"-separated, ordered by their bytes; the root itself is not listed.
struct ExpectedTree {
    std::map<std::string, TreeFile> files;
    std::set<std::string> directories;

    friend bool operator==(const ExpectedTree&, const ExpectedTree&) = default;
};

inline constexpr std::size_t max_tree_entries = 4096;
inline constexpr std::uint64_t max_tree_file_size = 536870912;    // 512 MiB
inline constexpr std::uint64_t max_tree_total_size = 2147483648;  // 2 GiB
inline constexpr std::size_t max_inventory_record_size = 4194304; // 4 MiB
inline constexpr char sums_file_name[] = "SHA256SUMS.txt";
inline constexpr char host_executable_name[] = "tavrix.exe";
inline constexpr char package_tree_file_name[] = "package-tree.json";

Result<void> validate_expected_tree(const ExpectedTree& tree);

// Letters A-Z turned into a-z, nothing else: the case folding of the path collision checks.
std::string ascii_lower(std::string_view text);

// root \ relative, the relative path's "/" separators turned into "\"; root alone for "".
std::string join_tree_path(std::string_view root, std::string_view relative);

// {"files":{path:[size,sha256],...},"directories":[...]}
nlohmann::ordered_json expected_tree_json(const ExpectedTree& tree);
Result<ExpectedTree> expected_tree_from_json(const nlohmann::ordered_json& json);

// One "<sha256> *<path>\n" line per file but "SHA256SUMS.txt", in path order.
std::string format_sums_text(const ExpectedTree& tree);

// Proves that the directory at root (a Windows path) holds exactly tree: every file and folder,
// nothing else, sizes, digests and strict access rules. Everything checked stays open until the
// whole walk is done.
Result<void> verify_tree(std::string_view root, const ExpectedTree& tree);

// The package tree as installed: "tavrix.exe" under the launcher name and the sums regenerated.
Result<ExpectedTree> expected_tree_with_launcher(const ExpectedTree& package_tree,
                                                 std::string_view launcher_name);

// Copies a verified staged package into the empty candidate directory; returns the installed tree.
Result<ExpectedTree> copy_candidate_tree(std::string_view staged_root, const ExpectedTree& package_tree,
                                         std::string_view candidate, std::string_view launcher_name);

// Verifies, opens the tree to readers, verifies again; returns the tree's path. Consumes directory.
Result<std::string> make_tree_readable(PrivateDirectory directory, const ExpectedTree& expected);

Result<std::string> package_tree_checksum(const Binding& binding, const ExpectedTree& tree);
Result<void> cache_package_tree(const Transaction& transaction, const ExpectedTree& installed);
Result<ExpectedTree> read_package_tree(const Transaction& transaction);

} // namespace vesk

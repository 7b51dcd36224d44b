/*
 * Checks, converts and rewrites tree inventories in memory, without touching the disk.
 * validate_expected_tree holds the rules on paths, sizes and digests; expected_tree_from_json
 * checks only the shape of its input and leaves those rules to the caller, while
 * expected_tree_with_launcher validates its own result. Both text forms are built by walking
 * ordered containers, so equal trees give equal output, which the digests taken over them rely on.
 */
#include "vesk_update_tree.h"

#include "vesk_update_json.h"
#include "vesk_update_rules.h"
#include "vesk_update_sha256.h"

namespace vesk {
namespace {

// "a/b/c" gives "a/b"; a path without a slash gives "", which stands for the root.
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

Result<void> check_tree_path(std::string_view path, std::set<std::string>& seen, const ExpectedTree& tree) {
    if (!check_relative_path(path))
        return ErrorWord("tree-path");
    // "/" is the one separator of an inventory. A backslash would become a second one once
    // join_tree_path has built the Windows path.
    if (path.find('\\') != std::string_view::npos || path.ends_with('/')) {
        return ErrorWord("tree-path");
    }
    // seen is shared by files and directories, so "Docs" as a directory and "docs" as a file
    // collide, as they would on a file system that ignores case.
    if (!seen.insert(ascii_lower(path)).second)
        return ErrorWord("tree-path");
    const std::string parent = parent_of(path);
    // Only the direct parent is looked up. Directories pass through the same check, so for "a/b/c"
    // the entry "a/b" must be listed, and that entry in turn needs "a".
    if (!parent.empty() && tree.directories.count(parent) == 0)
        return ErrorWord("tree-parent");
    return {};
}

} // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string join_tree_path(std::string_view root, std::string_view relative) {
    std::string out(root);
    if (relative.empty())
        return out;
    out += '\\';
    for (const char c : relative)
        out += c == '/' ? '\\' : c;
    return out;
}

Result<void> validate_expected_tree(const ExpectedTree& tree) {
    if (tree.files.size() + tree.directories.size() > max_tree_entries)
        return ErrorWord("tree-count");
    std::set<std::string> seen;
    for (const auto& [path, file] : tree.files) {
        if (auto ok = check_tree_path(path, seen, tree); !ok)
            return ok.error();
    }
    for (const std::string& path : tree.directories) {
        if (auto ok = check_tree_path(path, seen, tree); !ok)
            return ok.error();
    }
    std::uint64_t total = 0;
    for (const auto& [path, file] : tree.files) {
        // Tested before the addition so that total cannot wrap. With total at 10, a size of
        // UINT64_MAX - 5 exceeds UINT64_MAX - 10 and is refused here.
        if (file.size > UINT64_MAX - total)
            return ErrorWord("tree-size");
        total += file.size;
        // The limits themselves are allowed: four files of 512 MiB add up to exactly 2 GiB and
        // pass, and one more byte fails.
        if (file.size > max_tree_file_size || total > max_tree_total_size || !is_lower_hex(file.sha256, 64)) {
            return ErrorWord("tree-inventory");
        }
    }
    return {};
}

nlohmann::ordered_json expected_tree_json(const ExpectedTree& tree) {
    Json files = Json::object();
    for (const auto& [path, file] : tree.files)
        files[path] = Json::array({file.size, file.sha256});
    Json directories = Json::array();
    for (const std::string& path : tree.directories)
        directories.push_back(path);
    Json j;
    j["files"] = std::move(files);
    j["directories"] = std::move(directories);
    return j;
}

Result<ExpectedTree> expected_tree_from_json(const nlohmann::ordered_json& json) {
    const auto values = record_values(json, {"files", "directories"});
    if (!values || !(*values)[0].is_object() || !(*values)[1].is_array()) {
        return ErrorWord("tree-cache-format");
    }
    ExpectedTree tree;
    // Paths, sizes and digests are taken as they come; the result is not a valid tree until
    // validate_expected_tree has accepted it.
    for (const auto& [path, value] : (*values)[0].items()) {
        if (!value.is_array() || value.size() != 2)
            return ErrorWord("tree-cache-format");
        const auto size = json_unsigned<std::uint64_t>(value[0]);
        auto sha = json_string(value[1]);
        if (!size || !sha)
            return ErrorWord("tree-cache-format");
        tree.files.insert_or_assign(path, TreeFile{*size, std::move(*sha)});
    }
    for (const auto& value : (*values)[1]) {
        auto path = json_string(value);
        if (!path)
            return ErrorWord("tree-cache-format");
        tree.directories.insert(std::move(*path));
    }
    return tree;
}

std::string format_sums_text(const ExpectedTree& tree) {
    std::string text;
    for (const auto& [path, file] : tree.files) {
        // The sums file cannot list its own digest, since writing that line would change the
        // digest.
        if (path == sums_file_name)
            continue;
        text += file.sha256;
        text += " *";
        text += path;
        text += '\n';
    }
    return text;
}

Result<ExpectedTree> expected_tree_with_launcher(const ExpectedTree& package_tree,
                                                 std::string_view launcher_name) {
    // The launcher replaces a file in the root of the tree, so its name must be a single
    // component.
    if (!check_relative_path(launcher_name) || launcher_name.find_first_of("/\\") != std::string_view::npos) {
        return ErrorWord("tree-launcher");
    }
    ExpectedTree tree = package_tree;
    const auto host = tree.files.find(host_executable_name);
    if (host == tree.files.end())
        return ErrorWord("tree-launcher");
    // Copied out first, because the erase invalidates the iterator. Erasing before the insertion
    // also lets the launcher keep the host's own name.
    const TreeFile host_file = host->second;
    tree.files.erase(host);
    if (!tree.files.emplace(std::string(launcher_name), host_file).second) {
        return ErrorWord("tree-launcher");
    }
    // Regenerated after the rename so that the text lists the launcher name. A package without a
    // sums file does not gain one.
    if (const auto sums = tree.files.find(sums_file_name); sums != tree.files.end()) {
        const std::string text = format_sums_text(tree);
        sums->second = TreeFile{text.size(), sha256_hex(text)};
    }
    // The emplace above catches only an exact name clash; this also finds one by case, such as
    // "App.exe" beside "app.exe".
    if (auto valid = validate_expected_tree(tree); !valid)
        return valid.error();
    return tree;
}

} // namespace vesk

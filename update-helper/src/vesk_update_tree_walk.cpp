// The walk that proves a directory on disk is exactly an ExpectedTree.
#include "vesk_update_plain_file.h"
#include "vesk_update_tree.h"

#include "platform/directory_listing.h"
#include "platform/files.h"
#include "vesk_update_file_chunks.h"
#include "vesk_update_sha256.h"
#include "vesk_update_unicode.h"
#include "vesk_update_workspace.h"

#include <vector>

namespace vesk {
namespace {

// Everything the walk holds open until it ends; released together, also on failure.
struct HeldWalk {
    // Handles from the drive root down to the root of the tree.
    std::vector<platform::FileHandle> ancestors;
    // The directories and files inside the tree that have been opened so far and passed their
    // checks, plus directories whose listing is still to be judged.
    std::vector<platform::FileHandle> handles;
};

// The handle joins held only after every check has passed. On failure it closes on return, and the
// caller gives up the whole walk.
Result<void> check_walked_file(const std::string& path, const TreeFile& expected, HeldWalk& held) {
    auto plain = open_plain_file(path, std::nullopt, {"tree-file", "tree-stat", "tree-link", "tree-size"});
    if (!plain)
        return plain.error();
    platform::FileHandle file = std::move(plain->handle);
    if (auto permitted = check_tree_permissions(file); !permitted)
        return permitted.error();
    // Compared before hashing, so a file of the wrong size is not read at all.
    if (plain->size != expected.size)
        return ErrorWord("tree-size");
    Sha256 sha;
    // Hashes through the handle that was checked above and is kept afterwards, so the attributes,
    // permissions and digest all concern the same open file.
    const ChunkResult read = read_chunks(file, expected.size, [&](std::string_view chunk) {
        sha.update(chunk.data(), chunk.size());
        return true;
    });
    if (read.stop == ChunkStop::ReadFailed)
        return ErrorWord("tree-read");
    if (read.stop != ChunkStop::End)
        return ErrorWord("tree-size");
    // The count is compared as well, so the digest is accepted only for a read of the full
    // expected size.
    if (read.count != expected.size || sha.hex() != expected.sha256)
        return ErrorWord("tree-hash");
    held.handles.push_back(std::move(file));
    return {};
}

} // namespace

Result<void> verify_tree(std::string_view root, const ExpectedTree& tree) {
    if (auto valid = validate_expected_tree(tree); !valid)
        return valid.error();
    HeldWalk held;
    {
        auto ancestors = open_ancestors(root);
        if (!ancestors)
            return ancestors.error();
        held.ancestors = std::move(*ancestors);
    }
    // Depth-first walk with an explicit stack instead of recursion. The empty path stands for the
    // root, for which join_tree_path returns root unchanged.
    std::vector<std::string> stack = {std::string()};
    std::set<std::string> seen_files;
    std::set<std::string> seen_directories;
    while (!stack.empty()) {
        const std::string relative = std::move(stack.back());
        stack.pop_back();
        auto directory = platform::open_directory(join_tree_path(root, relative));
        if (!directory)
            return ErrorWord("tree-directory");
        const auto attrs = platform::attributes(*directory);
        if (!attrs)
            return ErrorWord("tree-stat");
        if (!attrs->real_directory())
            return ErrorWord("tree-link");
        if (auto permitted = check_tree_permissions(*directory); !permitted)
            return permitted.error();
        const auto names = platform::list_directory(*directory);
        // Kept before the listing is judged, so the directory stays open while its entries are
        // checked.
        held.handles.push_back(std::move(*directory));
        if (!names)
            return ErrorWord("tree-list");

        for (const std::string& name : *names) {
            // A name that is not Unicode, or that no Windows file system could hold, is no tree path.
            if (!utf8_code_points(name) || name.find('\\') != std::string::npos) {
                return ErrorWord("tree-path");
            }
            // With relative "a" and name "b" this is "a/b", the form used by the inventory, while
            // full has backslashes for the system calls.
            const std::string path = relative.empty() ? name : relative + "/" + name;
            const std::string full = join_tree_path(root, path);
            const auto entry = platform::attributes_no_follow(full);
            if (!entry)
                return ErrorWord("tree-stat");
            // Links are refused before the entry is opened or descended into, so the walk stays
            // inside root.
            if (entry->reparse_point)
                return ErrorWord("tree-link");
            if (entry->directory) {
                // The lookup is by exact bytes, so a directory whose name differs only in case is
                // not covered. The insertion also keeps a directory from being queued twice.
                if (tree.directories.count(path) == 0 || !seen_directories.insert(path).second) {
                    return ErrorWord("tree-coverage");
                }
                stack.push_back(path);
                continue;
            }
            // A file standing where the tree lists a directory ends here too, because it is absent
            // from files.
            const auto expected = tree.files.find(path);
            if (expected == tree.files.end())
                return ErrorWord("tree-coverage");
            if (auto checked = check_walked_file(full, expected->second, held); !checked) {
                return checked.error();
            }
            seen_files.insert(path);
        }
    }
    // The loop has refused everything that is not listed, so this finds what is missing. Each seen
    // file is a key of tree.files, so equal counts prove equal sets: three listed and two found
    // fails.
    if (seen_files.size() != tree.files.size() || seen_directories != tree.directories) {
        return ErrorWord("tree-coverage");
    }
    return {};
}

} // namespace vesk

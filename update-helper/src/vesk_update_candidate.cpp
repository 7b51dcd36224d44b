// The candidate copy of a staged package and the opening of a verified tree to readers.
#include "vesk_update_tree.h"

#include "platform/files.h"
#include "platform/security.h"
#include "platform/test_hooks.h"
#include "vesk_update_dacl.h"
#include "vesk_update_file_chunks.h"
#include "vesk_update_sha256.h"
#include "vesk_update_workspace.h"

#include <algorithm>
#include <vector>

namespace vesk {
namespace {

// Counts path components as slashes plus one: "bin" gives 1 and "bin/lib/x" gives 3. A parent has
// fewer components than its children, which the directory sort relies on.
std::size_t depth(std::string_view path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

// The written copy, still open: the caller flushes every copy together once all are written.
Result<platform::FileHandle> copy_staged_file(const std::string& source_path, const std::string& target_path,
                                              const TreeFile& expected) {
    auto source = platform::open_file(
        source_path, {platform::Access::Read, platform::Share::Read, platform::Disposition::OpenExisting});
    if (!source)
        return ErrorWord("candidate-source");
    // Asked of the open handle rather than the path, so the answers describe the very file that is
    // read below. A directory or a reparse point, such as a symbolic link, is refused.
    const auto attrs = platform::attributes(*source);
    if (!attrs || attrs->directory || attrs->reparse_point)
        return ErrorWord("candidate-source");
    if (attrs->size != expected.size)
        return ErrorWord("candidate-size");
    // CreateNew refuses a name that already exists, so a leftover file is reported instead of
    // overwritten.
    auto target = platform::open_file(
        target_path, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!target)
        return ErrorWord("candidate-create");
    Sha256 sha;
    // Each chunk is hashed just before it is written, so a single pass both copies and checks the
    // data. A failed write makes the callback return false, which comes back as SinkFailed.
    const ChunkResult copied = read_chunks(*source, expected.size, [&](std::string_view chunk) {
        sha.update(chunk.data(), chunk.size());
        return static_cast<bool>(platform::write_all(*target, chunk));
    });
    if (copied.stop == ChunkStop::ReadFailed)
        return ErrorWord("candidate-read");
    if (copied.stop == ChunkStop::OverLimit)
        return ErrorWord("candidate-size");
    if (copied.stop == ChunkStop::SinkFailed)
        return ErrorWord("candidate-write");
    // The earlier size came from the attributes; this compares the bytes actually read, in number
    // and in hash.
    if (copied.count != expected.size || sha.hex() != expected.sha256) {
        return ErrorWord("candidate-hash");
    }
    return std::move(*target);
}

} // namespace

// Checks the staged tree before anything is created. The returned tree describes the installed
// layout rather than package_tree, so later checks of the candidate must use it. An error return
// leaves whatever was already written in place.
Result<ExpectedTree> copy_candidate_tree(std::string_view staged_root, const ExpectedTree& package_tree,
                                         std::string_view candidate, std::string_view launcher_name) {
    if (auto verified = verify_tree(staged_root, package_tree); !verified)
        return verified.error();
    auto installed = expected_tree_with_launcher(package_tree, launcher_name);
    if (!installed)
        return installed.error();

    // Parents before children: by component count, path order within one count.
    std::vector<std::string> directories(installed->directories.begin(), installed->directories.end());
    std::stable_sort(directories.begin(), directories.end(),
                     [](const std::string& a, const std::string& b) { return depth(a) < depth(b); });
    const auto descriptor = security_descriptor_from_sddl(private_sddl);
    if (!descriptor)
        return ErrorWord("candidate-directory");
    for (const std::string& directory : directories) {
        if (!platform::create_directory(join_tree_path(candidate, directory), *descriptor)) {
            return ErrorWord("candidate-directory");
        }
    }

    std::vector<platform::FileHandle> copies;
    for (const auto& [path, file] : package_tree.files) {
        // The sums file is generated from the installed tree instead of copied, because a file may
        // be named differently there than in the package. It is flushed right away since it never
        // joins copies.
        if (path == sums_file_name) {
            auto sums = platform::open_file(
                join_tree_path(candidate, path),
                {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
            if (!sums)
                return ErrorWord("candidate-create");
            if (!platform::write_all(*sums, format_sums_text(*installed)) || !platform::flush(*sums)) {
                return ErrorWord("candidate-write");
            }
            continue;
        }
        // Only the host executable changes its name on the way; its size and hash are still those
        // of the package entry.
        const std::string_view target = path == host_executable_name ? launcher_name : path;
        auto copied =
            copy_staged_file(join_tree_path(staged_root, path), join_tree_path(candidate, target), file);
        if (!copied)
            return copied.error();
        platform::start_flush(*copied);
        copies.push_back(std::move(*copied));
        platform::crash_point("candidate-after-file");
    }
    // Flushed together rather than one by one: the first flush writes most of the others' data.
    for (const platform::FileHandle& copy : copies) {
        if (!platform::flush(copy))
            return ErrorWord("candidate-write");
    }
    // Then the folders that hold them: the swap's write-through move flushes only what it moves.
    for (const std::string& directory : directories) {
        if (!platform::flush_folder(join_tree_path(candidate, directory)))
            return ErrorWord("candidate-write");
    }
    // The list holds paths below candidate, so the folder itself needs its own flush.
    if (!platform::flush_folder(candidate))
        return ErrorWord("candidate-write");
    if (auto verified = verify_tree(candidate, *installed); !verified)
        return verified.error();
    return installed;
}

// Takes over the PrivateDirectory and returns its path once the tree is open to readers. The
// content is checked against expected before any access changes and again afterwards, so a tree
// altered in between is refused.
Result<std::string> make_tree_readable(PrivateDirectory directory, const ExpectedTree& expected) {
    const std::string root = directory.path();
    if (auto verified = verify_tree(root, expected); !verified)
        return verified.error();
    const auto readable = security_descriptor_from_sddl(readable_sddl);
    // On Windows a missing DACL grants everyone full access, so a descriptor without one is
    // refused before it is applied to anything.
    if (!readable || !readable->has_dacl())
        return ErrorWord("candidate-acl");
    for (const auto& [path, file] : expected.files) {
        if (!platform::set_dacl(join_tree_path(root, path), *readable))
            return ErrorWord("candidate-acl");
    }
    for (const std::string& path : expected.directories) {
        if (!platform::set_dacl(join_tree_path(root, path), *readable))
            return ErrorWord("candidate-acl");
    }
    // The root comes last: a failure on a file or directory below returns before the root's own
    // DACL is replaced.
    if (!platform::set_dacl(root, *readable))
        return ErrorWord("candidate-acl");
    if (auto verified = verify_tree(root, expected); !verified)
        return verified.error();
    return root;
}

} // namespace vesk

/*
 * Creates, opens and checks the directories an update works in, and holds them open while they are
 * used. Paths go through check_local_path, which splits them into one path per level;
 * open_ancestors opens those levels, and read_dacl_sddl supplies the text on which permissions are
 * judged. Creation runs through create_private, which ends in open_private_directory, so a new
 * directory meets the same checks as an existing one. Handles must outlive the step they protect,
 * which is why callers keep results they do not otherwise read.
 */
#include "vesk_update_workspace.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "vesk_update_dacl.h"
#include "vesk_update_unicode.h"

#include <optional>

namespace vesk {
namespace {

constexpr std::size_t max_path_units = 32767; // without the terminating NUL
constexpr std::size_t max_sddl_units = 4096;  // with the terminating NUL
constexpr std::size_t transaction_id_digits = 32;
constexpr std::string_view verbatim_prefix = "\\\\?\\";

// Upper-case digits are refused, so an id has one spelling, and no separator can get into the
// directory name built from it.
bool is_transaction_id(std::string_view id) {
    if (id.size() != transaction_id_digits)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

enum class Existing { Open, Refuse };

// Creates path with private_sddl and opens it; what an existing directory means, and the word of
// a failed creation, differ between the callers.
Result<PrivateDirectory> create_private(std::string_view path, Existing existing, ErrorWord create_failed) {
    auto descriptor = security_descriptor_from_sddl(private_sddl);
    if (!descriptor)
        return descriptor.error();
    // The descriptor is applied at creation, so the directory never exists with inherited, wider
    // access.
    const auto created = platform::create_directory(path, *descriptor);
    if (!created && !(existing == Existing::Open && created.error() == platform::SysError::AlreadyExists)) {
        return create_failed;
    }
    // With Existing::Open the directory may have been there before with other permissions; this
    // call refuses it unless its security text is private.
    return open_private_directory(path);
}

} // namespace

std::optional<std::string> parent_path(std::string_view path) {
    auto components = check_local_path(path);
    if (!components || components->size() < 2)
        return std::nullopt;
    // The last entry is path itself, so the one before it is the parent: "C:\a\b" gives "C:\a". A
    // bare "C:\" has no parent.
    return (*components)[components->size() - 2];
}

std::string_view last_component(std::string_view path) {
    const std::size_t separator = path.rfind('\\');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // A drive root already ends in a separator, so "C:\" and "a" give "C:\a" and not a doubled
    // backslash.
    if (!path.ends_with('\\'))
        path += '\\';
    path += name;
    return path;
}

Result<std::string> workspace_root() {
    const auto known = platform::known_folder_path(platform::KnownFolder::ProgramFilesCommonX64);
    if (!known)
        return ErrorWord("workspace-system-location");
    const auto units = utf16_length(*known);
    if (!units || *units == 0 || *units > max_path_units)
        return ErrorWord("workspace-system-location");
    if (auto checked = check_local_path(*known); !checked)
        return checked.error();
    return join_path(join_path(*known, "Veskara"), "Updates");
}

// Splits without asking the file system. "C:\a\b" gives "C:\", "C:\a" and "C:\a\b", and a verbatim
// prefix is kept on each of them. Network and relative paths fail the drive test.
Result<std::vector<std::string>> check_local_path(std::string_view path) {
    std::string prefix;
    if (path.starts_with(verbatim_prefix)) {
        prefix = verbatim_prefix;
        path.remove_prefix(verbatim_prefix.size());
    }
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    if (!drive)
        return ErrorWord("workspace-local-path");
    std::vector<std::string> paths = {prefix + std::string(path.substr(0, 3))};
    std::string_view rest = path.substr(3);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\\');
        const std::string_view component = rest.substr(0, end);
        // The explicit length of 2 keeps the NUL in the set; without it the literal would end at
        // the slash. An empty component means a doubled separator.
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
            return ErrorWord("workspace-local-path");
        }
        paths.push_back(join_path(paths.back(), component));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
        if (rest.empty())
            return ErrorWord("workspace-local-path"); // a trailing separator
    }
    return paths;
}

// Works from the drive root downwards and includes path itself. Each level is checked on its open
// handle, and one link or failed open releases all the handles.
Result<HeldDirectories> open_ancestors(std::string_view path) {
    auto paths = check_local_path(path);
    if (!paths)
        return paths.error();
    HeldDirectories handles;
    for (const std::string& each : *paths) {
        auto handle = platform::open_directory(each);
        if (!handle)
            return ErrorWord("workspace-ancestor-open");
        const auto attributes = platform::attributes(*handle);
        if (!attributes)
            return ErrorWord("workspace-ancestor-open");
        if (!attributes->real_directory())
            return ErrorWord("workspace-ancestor-link");
        handles.push_back(std::move(handle).value());
    }
    return handles;
}

Result<HeldDirectories> check_workspace_ancestors(std::string_view root) {
    const auto parent = parent_path(root);
    const auto grandparent = parent ? parent_path(*parent) : std::nullopt;
    if (!grandparent)
        return ErrorWord("workspace-system-location");
    // The root's last two levels are created by this code and may not exist yet, so the check
    // stops at the system folder above them.
    auto handles = open_ancestors(*grandparent);
    if (!handles)
        return handles.error();
    for (const auto& handle : *handles) {
        const auto text = read_dacl_sddl(handle);
        if (!text)
            return text.error();
        if (!check_dacl(*text, true))
            return ErrorWord("workspace-ancestor-permissions");
    }
    return handles;
}

Result<PrivateDirectory> open_private_directory(std::string_view path) {
    auto ancestors = open_ancestors(path);
    if (!ancestors)
        return ancestors.error();
    // Looks at the entry itself without following a link; the same test is repeated below on the
    // opened handle.
    const auto seen = platform::attributes_no_follow(path);
    if (!seen)
        return ErrorWord("workspace-open");
    if (!seen->real_directory())
        return ErrorWord("workspace-link");
    auto handle = platform::open_directory(path);
    if (!handle)
        return ErrorWord("workspace-open");
    const auto attributes = platform::attributes(*handle);
    if (!attributes)
        return ErrorWord("workspace-open");
    if (!attributes->real_directory())
        return ErrorWord("workspace-link");
    const auto text = read_dacl_sddl(*handle);
    if (!text)
        return text.error();
    if (!is_private_sddl(*text))
        return ErrorWord("workspace-permissions");
    // The object carries the path the system reports for the handle, not the spelling the caller
    // passed in.
    auto final = vesk::final_path(*handle);
    if (!final)
        return final.error();
    return PrivateDirectory(std::move(handle).value(), std::move(ancestors).value(),
                            std::move(final).value());
}

Result<PrivateDirectory> create_or_open_private_directory(std::string_view path) {
    return create_private(path, Existing::Open, ErrorWord("workspace-create"));
}

Result<PrivateDirectory> create_workspace_root() {
    const auto root = workspace_root();
    if (!root)
        return root.error();
    const auto parent = parent_path(*root);
    if (!parent)
        return ErrorWord("workspace-system-location");
    // Held until the function returns, so the checked directories stay open while the two levels
    // below them are created, parent first.
    const auto ancestors = check_workspace_ancestors(*root);
    if (!ancestors)
        return ancestors.error();
    const auto veskara = create_or_open_private_directory(*parent);
    if (!veskara)
        return veskara.error();
    return create_or_open_private_directory(*root);
}

Result<PrivateDirectory> open_workspace_root() {
    const auto root = workspace_root();
    if (!root)
        return root.error();
    // The same checks as in create_workspace_root, but a missing directory is an error here.
    const auto ancestors = check_workspace_ancestors(*root);
    if (!ancestors)
        return ancestors.error();
    const auto parent = parent_path(*root);
    if (!parent)
        return ErrorWord("workspace-system-location");
    const auto veskara = open_private_directory(*parent);
    if (!veskara)
        return veskara.error();
    return open_private_directory(*root);
}

Result<PrivateDirectory> create_transaction_directory(const PrivateDirectory& root, std::string_view id) {
    if (!is_transaction_id(id))
        return ErrorWord("workspace-id");
    // An existing directory is refused, so a repeated id cannot take over the contents of an
    // earlier transaction.
    return create_private(join_path(root.path(), "txn-" + std::string(id)), Existing::Refuse,
                          ErrorWord("workspace-create"));
}

Result<PrivateDirectory> create_private_subdirectory(std::string_view path) {
    return create_private(path, Existing::Refuse, ErrorWord("stage-directory"));
}

Result<PrivateDirectory> create_backup_directory(const PrivateDirectory& transaction) {
    return create_private_subdirectory(join_path(transaction.path(), "backup"));
}

Result<PrivateDirectory> create_helper_directory(const PrivateDirectory& transaction) {
    return create_private_subdirectory(join_path(transaction.path(), "helper"));
}

Result<PrivateDirectory> create_candidate_directory(std::string_view path) {
    const auto parent = parent_path(path);
    if (!parent)
        return ErrorWord("candidate-parent");
    // Keeps the checked parent open until the candidate has been created in it.
    const auto held = check_installation_parent(*parent);
    if (!held)
        return held.error();
    return create_private_subdirectory(path);
}

Result<std::string> read_dacl_sddl(const platform::FileHandle& handle) {
    auto text = platform::read_owner_dacl_sddl(handle);
    if (!text)
        return ErrorWord("workspace-security-read");
    // The system reports the length with the terminator; the stand-in text has none of its own.
    const auto units = utf16_length(*text);
    // The limit includes the terminator: 4095 units pass and 4096 fail. Text that cannot be
    // decoded is measured in bytes and then refused below for its format.
    if (text->empty() || (units && *units + 1 > max_sddl_units) ||
        (!units && text->size() + 1 > max_sddl_units)) {
        return ErrorWord("workspace-security-size");
    }
    const std::size_t nul = text->find('\0');
    if (nul != std::string::npos) {
        // Trailing NULs are padding and are cut off. Anything after them would be text that a
        // reader stopping at the first NUL misses, so it is refused.
        if (text->find_first_not_of('\0', nul) != std::string::npos) {
            return ErrorWord("workspace-security-format");
        }
        text->resize(nul);
    }
    if (!utf16_length(*text))
        return ErrorWord("workspace-security-format");
    return std::move(text).value();
}

Result<void> check_tree_permissions(const platform::FileHandle& handle) {
    const auto text = read_dacl_sddl(handle);
    if (!text)
        return text.error();
    if (!check_dacl(*text, false))
        return ErrorWord("tree-permissions");
    return {};
}

// Unlike check_workspace_ancestors, this judges the last directory with a different flag, because
// that is where the candidate will be created.
Result<HeldDirectories> check_installation_parent(std::string_view path) {
    auto handles = open_ancestors(path);
    if (!handles)
        return handles.error();
    for (std::size_t i = 0; i < handles->size(); ++i) {
        const auto text = read_dacl_sddl((*handles)[i]);
        if (!text)
            return text.error();
        // With three handles, the first two are checked with true and the last one with false.
        if (!check_dacl(*text, i + 1 < handles->size())) {
            return ErrorWord("installation-parent-permissions");
        }
    }
    return handles;
}

Result<platform::SecurityDescriptor> security_descriptor_from_sddl(std::string_view text) {
    auto descriptor = platform::SecurityDescriptor::from_sddl(text);
    if (!descriptor)
        return ErrorWord("workspace-security-descriptor");
    return std::move(descriptor).value();
}

Result<void> set_readable_acl(std::string_view path) {
    const auto descriptor = platform::SecurityDescriptor::from_sddl(readable_sddl);
    // On Windows a missing DACL gives everyone full access, so the descriptor must hold one, and
    // not an empty one, before it is applied.
    if (!descriptor || !descriptor->has_dacl() || descriptor->dacl().empty()) {
        return ErrorWord("receipt-acl");
    }
    if (!platform::set_dacl(path, *descriptor))
        return ErrorWord("receipt-acl");
    return {};
}

Result<std::string> final_path(const platform::FileHandle& handle) {
    auto path = platform::final_path(handle);
    if (!path)
        return ErrorWord("workspace-path");
    // Text that is not well-formed has no length here and is refused along with an empty or
    // overlong path.
    const auto units = utf16_length(*path);
    if (!units || *units == 0 || *units > max_path_units)
        return ErrorWord("workspace-path");
    return std::move(path).value();
}

} // namespace vesk

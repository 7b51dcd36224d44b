// The protected workspace "…\Common Files\Veskara\Updates" and the directories beneath it:
// where it lies, how every directory is created and opened without trusting its path, and the
// access checks applied to directories, files and the installation's parent.
//
// While a PrivateDirectory or a held list lives, every directory from the drive root down to it
// stays open without delete sharing (on Windows; see platform/files.h for what this machine
// cannot emulate). Paths beneath a directory are joined onto its final path, never onto the
// path asked for. One operation at a time per process; no locking here.
#pragma once

#include "platform/file_handle.h"
#include "platform/security.h"
#include "vesk_update_error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Open handles of directories, from the drive root down; closed when released.
using HeldDirectories = std::vector<platform::FileHandle>;

// An open directory of the helper, with its ancestors held and its final path ("\\?\…").
// Owns its handles; moved, never copied.
class PrivateDirectory {
public:
    PrivateDirectory(platform::FileHandle handle, HeldDirectories ancestors, std::string path)
        : m_handle(std::move(handle)), m_ancestors(std::move(ancestors)), m_path(std::move(path)) {}
    PrivateDirectory(PrivateDirectory&&) = default;
    PrivateDirectory& operator=(PrivateDirectory&&) = default;

    const platform::FileHandle& handle() const { return m_handle; }
    const HeldDirectories& ancestors() const { return m_ancestors; }
    const std::string& path() const { return m_path; }

private:
    platform::FileHandle m_handle;
    HeldDirectories m_ancestors;
    std::string m_path;
};

// The path without its last component; nothing for a drive root or a path that is not a plain
// drive-letter path.
std::optional<std::string> parent_path(std::string_view path);
// The text after the last "\"; the whole text when it has none.
std::string_view last_component(std::string_view path);

// dir \ name, with exactly one separator between them.
std::string join_path(std::string_view directory, std::string_view name);

// The known folder Common Files (x64) \ "Veskara" \ "Updates".
// Words: "workspace-system-location", "workspace-local-path".
Result<std::string> workspace_root();

// The path and each of its parents, drive root first and the path itself last. The path must be
// a drive-letter path (plain or after "\\?\") of plain components. Word: "workspace-local-path".
Result<std::vector<std::string>> check_local_path(std::string_view path);

// Every directory from the drive root down to and including path, each a real directory.
// Words: "workspace-local-path", "workspace-ancestor-open", "workspace-ancestor-link".
Result<HeldDirectories> open_ancestors(std::string_view path);

// The handles down to the known folder (R's grandparent), each passing the ancestor mask.
Result<HeldDirectories> check_workspace_ancestors(std::string_view root);

Result<PrivateDirectory> open_private_directory(std::string_view path);
Result<PrivateDirectory> create_or_open_private_directory(std::string_view path);
Result<PrivateDirectory> create_workspace_root();
Result<PrivateDirectory> open_workspace_root();
// root \ ("txn-" + id), newly created; id must be 32 lower-case hexadecimal digits.
Result<PrivateDirectory> create_transaction_directory(const PrivateDirectory& root, std::string_view id);
// A new private directory; it must not exist yet. Word: "stage-directory".
Result<PrivateDirectory> create_private_subdirectory(std::string_view path);
Result<PrivateDirectory> create_backup_directory(const PrivateDirectory& transaction);
Result<PrivateDirectory> create_helper_directory(const PrivateDirectory& transaction);
// A new private directory beside the installation, after check_installation_parent of its
// parent. Word: "candidate-parent" besides those of the steps.
Result<PrivateDirectory> create_candidate_directory(std::string_view path);

// The owner and DACL of an open file or directory as SDDL text. Words:
// "workspace-security-read", "workspace-security-size", "workspace-security-format".
Result<std::string> read_dacl_sddl(const platform::FileHandle& handle);

// read_dacl_sddl, then check_dacl with the strict mask. Word: "tree-permissions".
Result<void> check_tree_permissions(const platform::FileHandle& handle);

// The directories down to and including path; the ancestor mask above, the strict mask on path.
// Word: "installation-parent-permissions" besides those of open_ancestors.
Result<HeldDirectories> check_installation_parent(std::string_view path);

// Word: "workspace-security-descriptor".
Result<platform::SecurityDescriptor> security_descriptor_from_sddl(std::string_view text);

// The protected DACL of readable_sddl on one file or directory; owner and group stay.
// Word: "receipt-acl".
Result<void> set_readable_acl(std::string_view path);

// Word: "workspace-path".
Result<std::string> final_path(const platform::FileHandle& handle);

} // namespace vesk

/*
 * Translates between Windows drive paths and paths below the root folder taken from the
 * environment, which is read anew on each call. Both directions work on text and build drive
 * folders with an upper-case letter, so what native_path yields below a canonical root maps back
 * through windows_path_of.
 */
#include "platform/drives.h"

#include "platform/test_hooks.h"

#include <climits>
#include <cstdlib>

namespace vesk::platform {
namespace {

constexpr std::string_view verbatim_prefix = "\\\\?\\";

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An empty variable counts as unset, so a mapped path can't start at "/" by accident.
const char* windows_root() {
    const char* root = std::getenv(windows_root_variable);
    return root && *root ? root : nullptr;
}

} // namespace

// With root "/srv/w", "\\?\c:\a\b" becomes "/srv/w/C/a/b" and "C:\" becomes "/srv/w/C". Nothing is
// looked up on disk.
SysResult<std::string> native_path(std::string_view path) {
    const char* root = windows_root();
    if (!root)
        return SysError::InvalidPath;
    if (path.starts_with(verbatim_prefix))
        path.remove_prefix(verbatim_prefix.size());
    if (path.size() < 3 || !is_ascii_letter(path[0]) || path[1] != ':' || path[2] != '\\') {
        return SysError::InvalidPath;
    }
    std::string native = std::string(root) + "/" + upper(path[0]);
    std::string_view rest = path.substr(3);
    // One trailing backslash is tolerated: "C:\a\" equals "C:\a".
    if (rest.ends_with('\\'))
        rest.remove_suffix(1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\\');
        const std::string_view component = rest.substr(0, end);
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
            return SysError::InvalidPath;
        }
        native += '/';
        native += component;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A separator with nothing after it means a second trailing backslash, as in "C:\a\\".
        if (end != std::string_view::npos && rest.empty())
            return SysError::InvalidPath;
    }
    return native;
}

SysResult<std::string> windows_path_of(std::string_view native) {
    const char* root = windows_root();
    if (!root)
        return SysError::InvalidPath;
    char resolved[PATH_MAX];
    // The input is canonical, so the root must be resolved too; a root reached through a link
    // would otherwise never match as a prefix.
    if (!::realpath(root, resolved))
        return SysError::InvalidPath;
    const std::string_view base(resolved);
    // The "/" check keeps "/srv/w2/C" from matching root "/srv/w"; the size check guarantees that
    // rest[0] exists.
    if (!native.starts_with(base) || native.size() < base.size() + 2 || native[base.size()] != '/') {
        return SysError::InvalidPath;
    }
    std::string_view rest = native.substr(base.size() + 1);
    const char letter = rest[0];
    if (letter < 'A' || letter > 'Z' || (rest.size() > 1 && rest[1] != '/')) {
        return SysError::InvalidPath;
    }
    std::string windows = std::string(verbatim_prefix) + letter + ":\\";
    // Skips the letter and its slash: "C/a/b" gives "\\?\C:\a\b", and a bare "C" gives "\\?\C:\".
    for (char c : rest.substr(rest.size() > 1 ? 2 : 1))
        windows += c == '/' ? '\\' : c;
    return windows;
}

SysResult<std::string> known_folder_path(KnownFolder folder) {
    if (const auto fault = injected_fault("known-folder", ""))
        return *fault;
    if (!windows_root())
        return SysError::NotFound;
    const char* variable =
        folder == KnownFolder::System ? system_directory_variable : common_files_x64_variable;
    // An override is returned as it stands, without checking its form.
    if (const char* value = std::getenv(variable))
        return std::string(value);
    return std::string(folder == KnownFolder::System ? "C:\\Windows\\System32"
                                                     : "C:\\Program Files\\Common Files");
}

} // namespace vesk::platform

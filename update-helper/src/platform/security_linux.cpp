/*
 * Keeps a Windows-style security descriptor as text in an extended attribute and sets the Unix
 * mode beside it. Reading goes from an open file to its recorded text, or to one built from owner
 * and mode, then through the SDDL parser, which splits it into owner, group and DACL. Changing a
 * DACL takes the same path, keeps the parsed owner and group, and writes the new text back.
 * Creating a directory records the whole descriptor and removes the directory again when a later
 * step fails.
 */
#include "platform/security.h"

#include "platform/drives.h"
#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/test_hooks.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::platform {
namespace {

// The position in this string is a section's rank: from_sddl accepts a letter only at or after
// next_section, so the parts come in this order and none repeats.
constexpr std::string_view section_order = "OGDS";
constexpr std::size_t max_recorded_text = 65536;

// The end of a DACL or SACL part: the next "S:" outside an entry, or the end. npos when the
// entries' parentheses do not balance.
std::size_t acl_end(std::string_view text, std::size_t pos, bool stop_at_sacl) {
    // Entries do not nest, so one flag is enough. In "P(A;;FA;;;SY)S:P" the scan returns 13, the
    // index of the "S" that opens the SACL part.
    bool in_entry = false;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            if (in_entry)
                return std::string_view::npos;
            in_entry = true;
        } else if (c == ')') {
            if (!in_entry)
                return std::string_view::npos;
            in_entry = false;
        } else if (!in_entry && stop_at_sacl && c == 'S' && i + 1 < text.size() && text[i + 1] == ':') {
            return i;
        }
    }
    return in_entry ? std::string_view::npos : text.size();
}

std::string owner_sid(uid_t uid) {
    return uid == 0 ? "BA" : "S-1-22-1-" + std::to_string(uid);
}

std::string synthesised_text(const struct stat& st) {
    const std::string owner = owner_sid(st.st_uid);
    std::string text = "O:" + owner + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (st.st_uid != 0)
        text += "(A;OICI;FA;;;" + owner + ")";
    // Write bits are tested first: mode 0775 gives modify, 0755 gives read and execute, and 0700
    // adds no entry for Users.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        text += "(A;OICI;0x1301BF;;;BU)";
    } else if (st.st_mode & (S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH)) {
        text += "(A;OICI;GRGX;;;BU)";
    }
    return text;
}

// The recorded text of an open file or directory, or nothing when none is recorded.
SysResult<std::optional<std::string>> recorded_text(int fd) {
    std::string buffer(max_recorded_text, '\0');
    // A text longer than the buffer fails with ERANGE and is returned as an error, not cut short.
    const ssize_t size = ::fgetxattr(fd, security_attribute, buffer.data(), buffer.size());
    if (size < 0) {
        if (errno == ENODATA)
            return std::optional<std::string>();
        return sys_error_from_errno(errno);
    }
    buffer.resize(static_cast<std::size_t>(size));
    return std::optional<std::string>(std::move(buffer));
}

SysResult<std::string> current_text(int fd, const struct stat& st) {
    // Linux allows user attributes only on regular files and directories, so for other types the
    // attribute is not asked for.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return synthesised_text(st);
    auto recorded = recorded_text(fd);
    if (!recorded)
        return recorded.error();
    return recorded->value_or(synthesised_text(st));
}

// Whether any allow entry names a trustee other than SYSTEM and Administrators.
bool grants_others(std::string_view dacl) {
    std::size_t open = dacl.find('(');
    while (open != std::string_view::npos) {
        const std::size_t close = dacl.find(')', open);
        if (close == std::string_view::npos)
            break;
        const std::string_view entry = dacl.substr(open + 1, close - open - 1);
        const std::string_view trustee = entry.substr(entry.rfind(';') + 1);
        // Deny entries do not count. For "(A;OICI;GRGX;;;BU)" the text after the last semicolon is
        // "BU", so the result is true; an allow entry for a non-root owner's SID counts as well.
        if (entry.starts_with("A;") && trustee != "SY" && trustee != "BA")
            return true;
        open = dacl.find('(', close);
    }
    return false;
}

} // namespace

SysResult<SecurityDescriptor> SecurityDescriptor::from_sddl(std::string_view text) {
    SecurityDescriptor descriptor;
    std::size_t pos = 0;
    std::size_t next_section = 0;
    if (text.empty())
        return SysError::InvalidParameter;
    while (pos < text.size()) {
        if (pos + 1 >= text.size() || text[pos + 1] != ':')
            return SysError::InvalidParameter;
        const std::size_t section = section_order.find(text[pos]);
        if (section == std::string_view::npos || section < next_section) {
            return SysError::InvalidParameter;
        }
        next_section = section + 1;
        pos += 2;
        const char marker = section_order[section];
        if (marker == 'O' || marker == 'G') {
            // The trustee ends before the letter in front of the next colon, since that letter
            // names the next section: in "O:BAD:P" the colon is found at 5, so end is 4 and the
            // owner is "BA".
            std::size_t end = text.find(':', pos);
            end = end == std::string_view::npos ? text.size() : end - 1;
            if (end <= pos)
                return SysError::InvalidParameter;
            const std::string_view trustee = text.substr(pos, end - pos);
            if (trustee.find_first_of("();") != std::string_view::npos) {
                return SysError::InvalidParameter;
            }
            (marker == 'O' ? descriptor.m_owner : descriptor.m_group) = std::string(trustee);
            pos = end;
        } else {
            // A SACL is checked for balanced entries and then dropped, as the class has no member
            // for it.
            const std::size_t end = acl_end(text, pos, marker == 'D');
            if (end == std::string_view::npos)
                return SysError::InvalidParameter;
            if (marker == 'D') {
                descriptor.m_dacl = std::string(text.substr(pos, end - pos));
                // Kept apart from the text, so that an empty "D:" still differs from a missing
                // DACL part in sddl().
                descriptor.m_has_dacl = true;
            }
            pos = end;
        }
    }
    return descriptor;
}

std::string SecurityDescriptor::sddl() const {
    std::string text;
    if (!m_owner.empty())
        text += "O:" + m_owner;
    if (!m_group.empty())
        text += "G:" + m_group;
    if (m_has_dacl)
        text += "D:" + m_dacl;
    return text;
}

SysResult<std::string> read_owner_dacl_sddl(const FileHandle& handle) {
    if (const auto fault = injected_fault("read-security", handle.opened_as()))
        return *fault;
    struct stat st {};
    if (::fstat(handle.native(), &st) != 0)
        return sys_error_from_errno(errno);
    auto text = current_text(handle.native(), st);
    if (!text)
        return text.error();
    auto descriptor = SecurityDescriptor::from_sddl(*text);
    if (!descriptor)
        return std::move(text).value();
    std::string owner_and_dacl;
    if (!descriptor->owner().empty())
        owner_and_dacl += "O:" + descriptor->owner();
    if (descriptor->has_dacl())
        owner_and_dacl += "D:" + descriptor->dacl();
    return owner_and_dacl;
}

SysResult<void> create_directory(std::string_view path, const SecurityDescriptor& descriptor) {
    if (const auto fault = injected_fault("create-directory", path))
        return *fault;
    auto native = native_path(path);
    if (!native)
        return native.error();
    if (::mkdir(native->c_str(), 0700) != 0)
        return sys_error_from_errno(errno);
    const std::string text = descriptor.sddl();
    if (::lsetxattr(native->c_str(), security_attribute, text.data(), text.size(), 0) != 0) {
        // rmdir may change errno, so the cause is saved first. The directory is removed because
        // without its text it would be read as having a descriptor made from its owner and mode.
        const int error = errno;
        ::rmdir(native->c_str());
        return sys_error_from_errno(error);
    }
    record_created("mkdir", *native);
    // The new folder survives a power loss only once its parent is flushed.
    if (auto flushed = flush_parent_folder(*native); !flushed) {
        ::rmdir(native->c_str());
        record_path("rmdir", *native);
        return flushed.error();
    }
    return {};
}

SysResult<void> set_dacl(std::string_view path, const SecurityDescriptor& descriptor) {
    if (const auto fault = injected_fault("set-security", path))
        return *fault;
    // The type check, the mode and the attribute go through this one handle, so they act on the
    // same object even if the path is replaced meanwhile.
    auto handle = open_file(path, {});
    if (!handle)
        return handle.error();
    struct stat st {};
    if (::fstat(handle->native(), &st) != 0)
        return sys_error_from_errno(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return SysError::AccessDenied;
    auto text = current_text(handle->native(), st);
    if (!text)
        return text.error();
    // Owner and group are carried over from this parse. A text that cannot be read is refused,
    // since they would be lost in the rewrite.
    auto existing = SecurityDescriptor::from_sddl(*text);
    if (!existing)
        return SysError::InvalidParameter;
    std::string updated_text;
    if (!existing->owner().empty())
        updated_text += "O:" + existing->owner();
    if (!existing->group().empty())
        updated_text += "G:" + existing->group();
    updated_text += "D:" + descriptor.dacl();
    const bool readable = grants_others(descriptor.dacl());
    const mode_t mode = S_ISDIR(st.st_mode) ? (readable ? 0755 : 0700) : file_mode(path, readable);
    if (::fchmod(handle->native(), mode) != 0)
        return sys_error_from_errno(errno);
    if (::fsetxattr(handle->native(), security_attribute, updated_text.data(), updated_text.size(), 0) != 0) {
        return sys_error_from_errno(errno);
    }
    // The change is already made at this point, so a path that cannot be converted just leaves out
    // the test record.
    if (const auto native = native_path(path))
        record_created("meta", *native);
    return {};
}

// Stores the text without parsing it and leaves the mode alone. lsetxattr acts on a link itself,
// not on its target.
SysResult<void> record_security_text(std::string_view path, std::string_view text) {
    auto native = native_path(path);
    if (!native)
        return native.error();
    if (::lsetxattr(native->c_str(), security_attribute, text.data(), text.size(), 0) != 0) {
        return sys_error_from_errno(errno);
    }
    record_created("meta", *native);
    return {};
}

} // namespace vesk::platform

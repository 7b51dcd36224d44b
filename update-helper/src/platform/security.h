// Security descriptors in SDDL form. The stand-in keeps a file's descriptor as its SDDL text in
// the extended attribute "user.vesk.sddl"; a file without one gets a text made from its owner and
// mode: owner root is "BA", any other user "S-1-22-1-<uid>"; SYSTEM and Administrators always
// have full access, a non-root owner too; group or other bits add Users ("BU") with read and
// execute, or with modify when any write bit is set. Owner root and mode 0700 therefore give
// exactly "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)".
#pragma once

#include "platform/file_handle.h"
#include "platform/sys_error.h"

#include <string>
#include <string_view>

namespace vesk::platform {

inline constexpr char security_attribute[] = "user.vesk.sddl";

// A self-relative security descriptor as ConvertStringSecurityDescriptorToSecurityDescriptorW
// builds it: owner "O:", group "G:" and DACL "D:" parts, each optional. The stand-in converter
// checks the outer form only (parts in order, non-empty trustees, balanced entries); the DACL's
// entries are read by the logic's own parser.
class SecurityDescriptor {
public:
    static SysResult<SecurityDescriptor> from_sddl(std::string_view text);

    const std::string& owner() const { return m_owner; }
    const std::string& group() const { return m_group; }
    // The DACL text after "D:", flags included; empty when there is no DACL part.
    const std::string& dacl() const { return m_dacl; }
    bool has_dacl() const { return m_has_dacl; }

    std::string sddl() const;

private:
    std::string m_owner;
    std::string m_group;
    std::string m_dacl;
    bool m_has_dacl = false;
};

// GetSecurityInfo(OWNER | DACL) and its SDDL text: "O:" owner "D:" DACL, no group. A recorded
// text that the converter cannot read is returned unchanged, as the system's conversion would
// hand back whatever it holds; the logic's checks of size and form then apply to it.
SysResult<std::string> read_owner_dacl_sddl(const FileHandle& handle);

// CreateDirectoryW with the descriptor: mode 0700 and the descriptor recorded. AlreadyExists
// when anything is at the path.
SysResult<void> create_directory(std::string_view path, const SecurityDescriptor& descriptor);

// SetNamedSecurityInfoW(DACL | PROTECTED_DACL): the descriptor's DACL replaces the object's, its
// owner and group stay. The mode follows the DACL: 0755 (directory) or 0644 (file) when it grants
// anything to a trustee other than SYSTEM and Administrators, else 0700 or 0600. A link at the
// path is not followed (AccessDenied).
SysResult<void> set_dacl(std::string_view path, const SecurityDescriptor& descriptor);

// Records a raw SDDL text on a path, for tests that stage a descriptor the helper must refuse.
SysResult<void> record_security_text(std::string_view path, std::string_view text);

} // namespace vesk::platform

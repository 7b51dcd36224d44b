// The access-control texts the helper writes and the strict checks it applies to the SDDL text
// of an owner and DACL. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

// Every directory the helper creates: owner and group Administrators; protected DACL with full
// access for SYSTEM and Administrators, inherited by files and subdirectories.
inline constexpr std::string_view private_sddl = "O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// Only its DACL is applied: the private one plus read and execute for the built-in Users.
inline constexpr std::string_view readable_sddl =
    "O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

// Rights that let a holder change an object or its children.
inline constexpr std::uint32_t strict_write_mask = 0x500D0156;
// The same without FILE_ADD_SUBDIRECTORY, so that others may create folders in an ancestor.
inline constexpr std::uint32_t ancestor_write_mask = 0x500D0152;
// Bits no entry may carry, for any trustee.
inline constexpr std::uint32_t refused_rights_mask = 0x0FE0FE00;

// "BA", "SY" and the TrustedInstaller service SID.
bool is_trusted_trustee(std::string_view trustee);

// Whether text ("O:" owner "D:" flags and entries) lets nobody but a trusted trustee write:
// the owner is trusted, the DACL is well formed, and no allow entry that is not inherit-only
// gives an untrusted trustee a right of the mask (the ancestor mask when ancestor is true).
bool check_dacl(std::string_view text, bool ancestor);

// Exactly owner BA or SY, flags P or PAI, and the SYSTEM and Administrators entries in either
// order; nothing else.
bool is_private_sddl(std::string_view text);

} // namespace vesk

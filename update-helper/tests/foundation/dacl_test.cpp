/*
 * Tests two judgements of a security descriptor given as SDDL text. check_dacl weighs owner, flags
 * and entries against one of two masks, the second argument choosing the looser one for ancestor
 * folders. is_private_sddl instead accepts a narrow set of forms, so a descriptor can pass the
 * first and fail the second.
 */
#include "vesk_update_dacl.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

// Owned by Administrators, protected from inheritance, full control for SYSTEM and Administrators.
// It passes both masks, so where a row appends an entry, a refusal comes from that addition.
const std::string base = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

TEST(CheckDacl, AppliesTheStrictOrTheAncestorMask) {
    const struct {
        const char* name;
        std::string text;
        bool strict;
        bool ancestor;
    } rows[] = {
        {"private", base, true, true},
        {"trusted-installer-owner",
         "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:PAI(A;;FA;;;SY)", true, true},
        {"users-read-execute", base + "(A;OICI;GRGX;;;BU)", true, true},
        {"users-add-subdirectory", base + "(A;OICI;0x4;;;BU)", false, true},
        {"authenticated-users-read-execute", base + "(A;;0x1200A9;;;AU)", true, true},
        {"authenticated-users-modify", base + "(A;;0x1301BF;;;AU)", false, false},
        {"users-write-token", base + "(A;;FW;;;BU)", false, false},
        {"users-write-dac-token", base + "(A;;WD;;;BU)", false, false},
        {"users-generic-all", base + "(A;;GA;;;BU)", false, false},
        {"users-upper-case-hex", base + "(A;;0X2;;;BU)", false, false},
        {"refused-bit-for-system", base + "(A;;0x1000000;;;SY)", false, false},
        {"refused-bit-in-deny", base + "(D;;0x1000000;;;WD)", false, false},
        {"deny-everyone-full", base + "(D;;FA;;;WD)", true, true},
        {"inherit-only-users-full", base + "(A;OICIIO;FA;;;BU)", true, true},
        {"inherited-entry-users-full", base + "(A;ID;FA;;;BU)", false, false},
        {"empty-rights", base + "(A;;;;;BU)", true, true},
        {"object-type-entry", base + "(OA;;FA;;;BU)", false, false},
        {"object-guid", base + "(A;;FR;1234;;BU)", false, false},
        {"five-fields", base + "(A;;FA;;SY)", false, false},
        {"seven-fields", base + "(A;;FA;;;SY;)", false, false},
        {"odd-ace-flags", base + "(A;OIC;FA;;;SY)", false, false},
        {"unknown-ace-flag", base + "(A;XX;FA;;;SY)", false, false},
        {"unknown-right", base + "(A;;ZZ;;;SY)", false, false},
        {"hex-too-long", base + "(A;;0x100000000;;;SY)", false, false},
        {"hex-empty", base + "(A;;0x;;;SY)", false, false},
        {"protected-without-entries", "O:BAD:P", false, false},
        {"text-after-entries", base + "x", false, false},
        {"unclosed-entry", base + "(A;;FA;;;SY", false, false},
        {"nested-entry", "O:BAD:P((A;;FA;;;SY))", false, false},
        {"unknown-dacl-flag", "O:BAD:PX(A;;FA;;;SY)", false, false},
        {"all-dacl-flags", "O:BAD:PAIAR(A;;FA;;;SY)", true, true},
        {"user-owner", "O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)", false, false},
        {"no-owner", "D:P(A;;FA;;;SY)", false, false},
        {"group-part", "O:BAG:BAD:P(A;;FA;;;SY)", false, false},
    };
    // The masks part in one row only: 0x4 for Users fails the strict check and passes for an
    // ancestor. Entries that give Users nothing on the object itself pass both, such as an
    // inherit-only or an empty one. The bit 0x1000000 is refused whoever holds it, even in a deny
    // entry, though denying Everyone FA passes. Text that does not parse is refused under both
    // masks.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(check_dacl(row.text, false), row.strict);
        EXPECT_EQ(check_dacl(row.text, true), row.ancestor);
    }
}

// The owner may be Administrators or SYSTEM and the two entries may come in either order.
TEST(IsPrivateSddl, AcceptsOnlyTheExactPrivateForms) {
    for (const char* good :
         {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "O:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"}) {
        EXPECT_TRUE(is_private_sddl(good)) << good;
    }
    // The third text is base with read and execute for Users, which check_dacl passes as strict
    // but which is not private. The last differs from a good one by a trailing blank alone.
    for (const char* bad : {
             "O:BAD:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
             "O:BAD:P(A;OICIID;FA;;;SY)(A;OICI;FA;;;BA)",
             "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)",
             "O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
             "O:BAD:P(A;OICI;FA;;;SY)",
             "O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
             "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA) ",
         }) {
        EXPECT_FALSE(is_private_sddl(bad)) << bad;
    }
}

} // namespace
} // namespace vesk

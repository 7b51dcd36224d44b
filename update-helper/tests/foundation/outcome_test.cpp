/*
 * Pins three small text conversions that share no state: the printed form of update outcomes, the
 * comparison of error words, and hex encoding of bytes. The outcomes run through a table against
 * exact strings, so a change in spacing, quoting or field order fails the test.
 */
#include "vesk_update_hex.h"
#include "vesk_update_outcome.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(UpdateOutcome, PrintsEveryVariantInItsExactForm) {
    const struct {
        UpdateOutcome outcome;
        const char* printed;
    } rows[] = {
        {Committed{}, "Committed"},
        {Rejected{"recovery-not-needed"}, "Rejected(\"recovery-not-needed\")"},
        {RolledBack{"health-timeout"}, "RolledBack { cause: \"health-timeout\" }"},
        {RecoveryRequired{"apply-worker", std::nullopt, true},
         "RecoveryRequired { cause: \"apply-worker\", rollback: None, journal: true }"},
        {RecoveryRequired{"health-version", ErrorWord("swap-back"), false},
         "RecoveryRequired { cause: \"health-version\", rollback: Some(\"swap-back\"), journal: false }"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(format_outcome(row.outcome), row.printed);
}

TEST(ErrorWord, ComparesByText) {
    // An ErrorWord turns into a failed Result by itself, and error() then compares with a plain
    // string as well as with another ErrorWord.
    const Result<int> failed = ErrorWord("workspace-id");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "workspace-id");
    EXPECT_FALSE(failed.error() == ErrorWord("workspace-create"));
}

TEST(HexString, WritesTwoLowerCaseDigitsPerByte) {
    // 0x0f must keep its leading zero, so three bytes give six digits.
    const unsigned char bytes[] = {0x00, 0xab, 0x0f};
    EXPECT_EQ(hex_string(bytes), "00ab0f");
    EXPECT_EQ(hex_string({}), "");
}

} // namespace
} // namespace vesk

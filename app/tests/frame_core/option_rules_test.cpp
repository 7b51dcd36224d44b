/*
 * Checks the conversions between stored option texts and booleans, in both directions, with tables
 * of keys. option2bool reads a text by a rule that depends on the key, while bool2option writes a
 * text that depends on the key and on the DefaultOptions of the build. The second test feeds what
 * bool2option wrote back into option2bool, so a change to one side alone shows up. The last test
 * pins the default texts of both kinds of build.
 */
#include "common/option_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionRules, ReadsOptionTextsAsBooleansByKey)
{
    // Two rules show in the rows. The enable- keys, view-only and the unknown stop-service-x are
    // true unless the text is exactly "N", so even "anything" is true. The others are true for "Y"
    // alone, so "true" reads as false for allow-auto-disconnect.
    const struct {
        const char* key;
        const char* value;
        bool expected;
    } rows[] = {
        {"enable-audio", "", true},
        {"enable-audio", "Y", true},
        {"enable-audio", "N", false},
        {"enable-audio", "yes", true},
        {"allow-auto-disconnect", "", false},
        {"allow-auto-disconnect", "Y", true},
        {"allow-auto-disconnect", "N", false},
        {"allow-auto-disconnect", "true", false},
        {"stop-service", "", false},
        {"stop-service", "N", false},
        {"stop-service", "Y", true},
        {"direct-server", "Y", true},
        {"direct-server", "", false},
        {"force-always-relay", "", false},
        {"force-always-relay", "Y", true},
        {"view-only", "", true},
        {"view-only", "anything", true},
        {"view-only", "N", false},
        {"stop-service-x", "", true}, // only the exact key is special
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " = '" + row.value + "'");
        EXPECT_EQ(option2bool(row.key, row.value), row.expected);
    }
}

TEST(OptionRules, WritesBooleansWithTheBuildsDefaultTexts)
{
    // A plain build writes an empty text where that already reads back as the wanted value:
    // enable-audio true gives "", stop-service false gives "". The punch keys and view-only are
    // exceptions and write "Y" even there.
    const struct {
        const char* key;
        bool value;
        const char* plainBuild;
        const char* customClient;
    } rows[] = {
        {"enable-audio", true, "", "Y"},          {"enable-audio", false, "N", "N"},
        {"enable-udp-punch", true, "Y", "Y"},     {"enable-udp-punch", false, "N", "N"},
        {"enable-ipv6-punch", true, "Y", "Y"},    {"enable-ipv6-punch", false, "N", "N"},
        {"allow-remote-restart", true, "Y", "Y"}, {"allow-remote-restart", false, "", "N"},
        {"stop-service", false, "", "N"},         {"direct-server", true, "Y", "Y"},
        {"force-always-relay", false, "", "N"},   {"view-only", true, "Y", "Y"},
        {"view-only", false, "N", "N"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + (row.value ? " = true" : " = false"));
        EXPECT_EQ(bool2option(row.key, row.value, DefaultOptions{false}), row.plainBuild);
        EXPECT_EQ(bool2option(row.key, row.value, DefaultOptions{true}), row.customClient);
        // Whatever is written reads back as the boolean written, in either build.
        EXPECT_EQ(option2bool(row.key, bool2option(row.key, row.value, DefaultOptions{false})), row.value);
        EXPECT_EQ(option2bool(row.key, bool2option(row.key, row.value, DefaultOptions{true})), row.value);
    }
}

TEST(OptionRules, DefaultTextsAreEmptyOutsideACustomClient)
{
    const DefaultOptions plain{false};
    const DefaultOptions custom{true};
    // The getters pair with customTexts by position, so a new getter needs its text at the same
    // index; the loop runs to the length of this array.
    QString (DefaultOptions::*const getters[])()
        const = {&DefaultOptions::yes,       &DefaultOptions::no,        &DefaultOptions::lang,
                 &DefaultOptions::theme,     &DefaultOptions::whitelist, &DefaultOptions::approveMode,
                 &DefaultOptions::accessMode};
    const char* customTexts[] = {"Y", "N", "default", "system", ",", "password-click", "custom"};
    for (size_t i = 0; i < std::size(getters); ++i) {
        SCOPED_TRACE(customTexts[i]);
        EXPECT_EQ((plain.*getters[i])(), QString());
        EXPECT_EQ((custom.*getters[i])(), QString::fromLatin1(customTexts[i]));
    }
}

} // namespace

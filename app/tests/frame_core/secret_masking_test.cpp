/*
 * Checks that secrets are replaced by a fixed "***" before text or launch arguments are shown,
 * while everything around them stays as it was. maskSecrets works on free text in several
 * notations, and maskArguments on a list in which a switch and its value are separate entries. The
 * second test also runs parseConnectionSwitches over the same lists, so that masking and parsing
 * cannot disagree about which entry is the password.
 */
#include "common/secret_masking.h"

#include "common/links.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretMasking, MasksEverySecretFormAndKeepsTheRest)
{
    // Values end where their notation ends them. An escaped quote does not close a JSON value, or
    // the rest of the password would stay readable; a cut-off value is masked to the end of the
    // text and gets a closing quote; a header is masked up to its line break. "passwordless" is
    // kept because the name has to match as a whole.
    const struct {
        const char* name;
        const char* text;
        const char* masked;
    } rows[] = {
        {"JSON password", R"({"id":"123","password":"hunter2"})", R"({"id":"123","password":"***"})"},
        {"JSON password with escapes", R"({"password": "a\"b\\c", "x": 1})",
         R"({"password": "***", "x": 1})"},
        {"JSON password cut off inside its value", R"({"id":"1","password":"hunt)",
         R"({"id":"1","password":"***")"},
        {"JSON password cut off after an escape", R"({"password":"ab\)", R"({"password":"***")"},
        {"JSON password cut off at its opening quote", R"({"password": ")", R"({"password": "***")"},
        {"JSON connection token", R"({"connToken":"tok-1","isRDP":false})",
         R"({"connToken":"***","isRDP":false})"},
        {"JSON access token", R"({"access_token":"abc.def"})", R"({"access_token":"***"})"},
        {"JSON authorization header", R"({"Authorization":"Bearer abc"})", R"({"Authorization":"***"})"},
        {"password argument", "--connect 123 --password s3cret --relay",
         "--connect 123 --password *** --relay"},
        {"password argument with =", "--password=s3cret", "--password=***"},
        {"query value", "veskara://connection/new/123?password=pw1&relay=1",
         "veskara://connection/new/123?password=***&relay=1"},
        {"query access token", "https://x/api?access_token=t0k", "https://x/api?access_token=***"},
        {"header line", "Authorization: Bearer abc.def\r\nAccept: */*", "Authorization: ***\r\nAccept: */*"},
        {"bare bearer token", "sent Bearer abc.def to api", "sent Bearer *** to api"},
        {"nothing secret", R"({"id":"123","name":"desk"} passwordless=1)",
         R"({"id":"123","name":"desk"} passwordless=1)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(maskSecrets(row.text), row.masked);
    }
}

TEST(SecretMasking, MasksThePasswordArgumentsOfALaunchListAsTheSwitchParseReadsThem)
{
    // The entry after each "--password" is masked, even when that "--password" is itself a value.
    // In the second row the entry at index 1 masks index 2, and the original entry at index 2
    // still masks index 3, so "pw" is hidden whichever way the list is read.
    const struct {
        const char* name;
        QStringList arguments;
        QStringList masked;
    } rows[] = {
        {"password switch and a secret inside JSON",
         {"--connect", "123", "--password", "s3cret", "--relay", R"({"password":"x"})"},
         {"--connect", "123", "--password", "***", "--relay", R"({"password":"***"})"}},
        // The parse reads peer "--password" and password "pw".
        {"a switch's value that is itself the password switch",
         {"--connect", "--password", "--password", "pw"},
         {"--connect", "--password", "***", "***"}},
        {"every password of the list",
         {"--password", "a", "--password", "b"},
         {"--password", "***", "--password", "***"}},
        {"a password switch that stands last",
         {"--connect", "1", "--password"},
         {"--connect", "1", "--password"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(maskArguments(row.arguments), row.masked);
        // Lists that do not parse, or that yield no password, skip this check. Otherwise no entry
        // of the masked list may equal the password found by the parse.
        if (const auto parsed = parseConnectionSwitches(row.arguments); parsed && parsed->password) {
            EXPECT_FALSE(maskArguments(row.arguments).contains(*parsed->password));
        }
    }
}

} // namespace

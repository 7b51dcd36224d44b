/*
 * Checks the text rules for versions, relative archive paths and the service command line, mostly
 * through tables of accepted and refused input. A refusal carries a fixed word, and the tables pin
 * that word too, so a text refused for the wrong reason fails. service_command_for and
 * check_service_command work as a pair: the second takes apart what the first builds.
 */
#include "vesk_update_rules.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ParseVersion, ReadsThreeCanonicalNumbers) {
    EXPECT_EQ(parse_version("0.0.0").value(), (Version{0, 0, 0}));
    EXPECT_EQ(parse_version("999999.10.1").value(), (Version{999999, 10, 1}));
    // Parts compare as numbers, so 10 is above 9; as text, 1.10.0 would sort before 1.9.9.
    EXPECT_GT(parse_version("1.10.0").value(), parse_version("1.9.9").value());
    EXPECT_EQ(parse_version("1.5.6")->text(), "1.5.6");
    // Leading zeros, signs, blanks, and missing or extra parts are refused. Seven digits are too
    // many, while the six of 999999 pass above.
    for (const char* bad : {"01.5.7", "1.5", "1.5.6.0", "1.5.1234567", "1..2", "", "1.5.", ".1.5", "+1.5.6",
                            "1.5.-6", " 1.5.6", "1.5.6 ", "1.5.a"}) {
        EXPECT_EQ(parse_version(bad).error(), "version") << bad;
    }
}

TEST(CheckRelativePath, AcceptsPlainPathsAndNamesTheFirstFault) {
    const struct {
        std::string text;
        const char* word; // nullptr: accepted
    } rows[] = {
        {"a/b", nullptr},
        {"a/b/", nullptr},
        {"Veskara-1.5.6/docs/read me.txt", nullptr},
        {"console/COM0/LPT10", nullptr},
        {"a..b", nullptr},
        {std::string(240, 'a'), nullptr},
        {std::string(241, 'a'), "archive-path"},
        {"", "archive-path"},
        {"/a", "archive-path"},
        {"a\\b", "archive-path"},
        {"a//b", "archive-path"},
        {"a/b//", "archive-path"},
        {"./a", "archive-path"},
        {"a/../b", "archive-path"},
        {"a/b ", "archive-path"},
        {"a/b.", "archive-path"},
        {"a:b", "archive-path"},
        {"a\x7f", "archive-path"},
        {"a\tb", "archive-path"},
        {"caf\xc3\xa9", "archive-path"},
        {"a?b", "archive-path"},
        {"aux", "archive-device"},
        {"dir/PRN.txt", "archive-device"},
        {"conout$", "archive-device"},
        {"Con.txt", "archive-device"},
        {"nul.tar.gz", "archive-device"},
        {"COM1 .log", "archive-device"},
        // A reserved name is reported before a fault in a later component, a fault before a
        // reserved name in a later one.
        {"con/a:b", "archive-device"},
        {"a:b/con", "archive-path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The limit lies at 240 characters, and one slash may end a path but not two. Device names
        // match in any case and up to the first dot, so nul.tar.gz counts as nul, and COM1 .log is
        // caught although a blank follows the name. COM0 and LPT10 are ordinary names.
        const auto checked = check_relative_path(row.text);
        if (row.word) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), std::string_view(row.word));
        } else {
            EXPECT_TRUE(checked.ok());
        }
    }
}

TEST(CheckServiceCommand, YieldsThePathOfBothFormsAndRefusesTheRest) {
    const struct {
        const char* line;
        // Holds the expected path when ok is true, otherwise the expected error word.
        const char* path_or_word;
        bool ok;
    } rows[] = {
        {"C:\\Veskara\\tavrix.exe --service", "C:\\Veskara\\tavrix.exe", true},
        {"\"C:\\Program Files\\Veskara\\tavrix.exe\" --service", "C:\\Program Files\\Veskara\\tavrix.exe",
         true},
        {"  \"C:\\X.EXE\"\t --service \r\n", "C:\\X.EXE", true},
        {"\"C:\\a..b\\x.exe\" --service", "C:\\a..b\\x.exe", true},
        {"\"C:\\x.exe\"\xc2\xa0--service\xe3\x80\x80", "C:\\x.exe", true},
        {"C:\\x.exe\xe2\x80\x83--service", "C:\\x.exe", true},
        {"C:\\Program Files\\x.exe --service", "service-command", false},
        {"\"C:\\x.exe\"--service", "service-command", false},
        {"\"C:\\x.exe\" --service --tray", "service-command", false},
        {"\"C:\\x.exe\" --Service", "service-command", false},
        {"\"C:\\x.exe\"", "service-command", false},
        {"\"C:\\x.exe --service", "service-command", false},
        {"C:\\x.exe", "service-command", false},
        {"   ", "service-command", false},
        {"\"C:\\x.dll\" --service", "service-command", false},
        {"\"C:x.exe\" --service", "service-command", false},
        {"\"1:\\x.exe\" --service", "service-command", false},
        {"\"C:\\a\\..\\x.exe\" --service", "service-path", false},
        {"\"C:\\con\\x.exe\" --service", "service-path", false},
        {"\"C:\\caf\xc3\xa9\\x.exe\" --service", "service-path", false},
        {"\"C:\\a/b\\x.exe\" --service", "service-path", false},
        {"\"C:\\a\\\\x.exe\" --service", "service-path", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // Unicode blanks such as \xc2\xa0 separate the parts just as a space does. An unquoted
        // path ends at its first blank, so C:\Program Files\x.exe is refused without quotes.
        const auto path = check_service_command(row.line);
        ASSERT_EQ(path.ok(), row.ok);
        if (row.ok) {
            EXPECT_EQ(*path, row.path_or_word);
        } else {
            // Two words divide the refusals. service-command means the line has the wrong shape,
            // such as a missing quote, an extra argument or a file that is not an .exe.
            // service-path means the shape is right but the path holds a forbidden part, such as
            // .., a device name or a forward slash.
            EXPECT_EQ(path.error(), std::string_view(row.path_or_word));
        }
    }
}

TEST(ServiceCommandFor, QuotesThePathWithoutTheVerbatimPrefix) {
    // The quotes keep the blank in Program Files from ending the path early.
    EXPECT_EQ(service_command_for("\\\\?\\C:\\Program Files\\Veskara\\tavrix.exe"),
              "\"C:\\Program Files\\Veskara\\tavrix.exe\" --service");
    // A built line must pass the check and give back the path it was made from.
    EXPECT_EQ(check_service_command(service_command_for("C:\\V\\tavrix.exe")).value(), "C:\\V\\tavrix.exe");
}

} // namespace
} // namespace vesk

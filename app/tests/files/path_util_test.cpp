// Path rules under both rule sets.
#include "models/path_util.h"

#include <gtest/gtest.h>

namespace {
// Names for the rule-set argument, true for Windows and false for POSIX, so that the table rows
// stay readable.
constexpr bool W = true;
constexpr bool P = false;
} // namespace

TEST(PathUtilTest, Join)
{
    struct Case {
        const char* a;
        const char* b;
        bool windows;
        const char* expected;
    };
    // An absolute second part replaces the first, as "D:\\x" does. A bare "C:" isn't absolute, so
    // it is appended to "/". A separator of either kind at the end is kept and none is added;
    // otherwise a backslash is added under Windows rules. Under POSIX rules a backslash is an
    // ordinary character of a name.
    const Case cases[] = {
        {"/", "C:", W, "/C:"},
        {"C:\\", "Users", W, "C:\\Users"},
        {"C:\\Users", "bob", W, "C:\\Users\\bob"},
        {"C:/Users/", "bob", W, "C:/Users/bob"},
        {"C:\\Users", "D:\\x", W, "D:\\x"},
        {"C:\\Users", "\\\\srv\\share\\f", W, "\\\\srv\\share\\f"},
        {"\\\\srv\\share\\", "f", W, "\\\\srv\\share\\f"},
        {"/home/u", "a", P, "/home/u/a"},
        {"/", "a", P, "/a"},
        {"/home/u", "/etc", P, "/etc"},
        {"/home", "a\\b", P, "/home/a\\b"},
        {"", "a", P, "a"},
        {"/a", "", P, "/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::join(c.a, c.b, c.windows), c.expected) << c.a << " + " << c.b;
}

TEST(PathUtilTest, SplitAndDirname)
{
    // The root stays one component with its trailing backslash, even if it was written "C:/". For
    // a network path, server and share together form that root.
    EXPECT_EQ(PathUtil::split("C:\\Users\\bob", W), (QStringList{"C:\\", "Users", "bob"}));
    EXPECT_EQ(PathUtil::split("C:/Users/bob/", W), (QStringList{"C:\\", "Users", "bob"}));
    EXPECT_EQ(PathUtil::split("\\\\srv\\share\\docs", W), (QStringList{"\\\\srv\\share\\", "docs"}));
    EXPECT_EQ(PathUtil::split("/home/bob", P), (QStringList{"/", "home", "bob"}));
    EXPECT_EQ(PathUtil::split("a/b", P), (QStringList{"a", "b"}));

    struct Case {
        const char* path;
        bool windows;
        const char* parent;
    };
    // A root is its own parent, so climbing ends there. Trailing separators are ignored, and the
    // parent keeps the kind of slash it was given.
    const Case cases[] = {
        {"C:\\", W, "C:\\"},
        {"C:\\Users", W, "C:\\"},
        {"C:\\Users\\bob\\", W, "C:\\Users"},
        {"C:/Users/bob", W, "C:/Users"},
        {"\\\\srv\\share\\docs", W, "\\\\srv\\share\\"},
        {"\\\\srv\\share\\", W, "\\\\srv\\share\\"},
        {"/", W, "/"},
        {"/home/u", W, "/home"},
        {"/", P, "/"},
        {"/home", P, "/"},
        {"/home/u//", P, "/home"},
        {"a", P, "."},
        {"C:\\a", P, "."}, // no separator under POSIX rules
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::dirname(c.path, c.windows), c.parent) << c.path << " " << c.windows;
}

TEST(PathUtilTest, ValidNameRefusesDotNamesAndControlsUnderBothRules)
{
    struct Case {
        const char* name;
        bool windowsValid;
        bool posixValid;
    };
    // The check looks at characters and the two dot names only: "CON" and a name ending in a dot
    // and a space pass under both rule sets.
    const Case cases[] = {
        {"a:b", false, true},    {"", false, false},      {".", false, false},     {"..", false, false},
        {"...", true, true},     {"a/b", false, false},   {"a\\b", false, true},   {"a*b", false, true},
        {"a\x01", false, false}, {"a\x1f", false, false}, {"a\x7f", false, false}, {"CON", true, true},
        {"name. ", true, true},  {".hidden", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathUtil::validName(c.name, W), c.windowsValid) << c.name;
        EXPECT_EQ(PathUtil::validName(c.name, P), c.posixValid) << c.name;
    }
    // Built from a QChar because a char literal would end at the NUL and test an empty name.
    EXPECT_FALSE(PathUtil::validName(QString(QChar(0)) + "a", P)) << "NUL";
}

TEST(PathUtilTest, OtherSidePath)
{
    // The part below the base, here "a" and "b", is joined to the other directory with that side's
    // separator.
    EXPECT_EQ(PathUtil::getOtherSidePath("C:\\data", "C:\\data\\a\\b", W, "/home/u", P), "/home/u/a/b");
    EXPECT_EQ(PathUtil::getOtherSidePath("c:\\DATA", "C:\\data\\a", W, "/home/u", P), "/home/u/a")
        << "Windows components compare without case";
    EXPECT_EQ(PathUtil::getOtherSidePath("/home/u", "/home/u/x/y", P, "D:\\in", W), "D:\\in\\x\\y");
    // With nothing below the base, the result is the other directory itself.
    EXPECT_EQ(PathUtil::getOtherSidePath("/home/u", "/home/u", P, "D:\\in", W), "D:\\in");

    // Nothing for a path that would land outside the other side's directory.
    struct Case {
        const char* base;
        const char* path;
        bool windows;
        bool onlyOnWindows; // the part is a plain name under POSIX rules
    };
    // The first three paths don't lie under their base, and the next two climb out by "..". The
    // last two are single POSIX names that Windows would read as two levels or as a drive.
    const Case outside[] = {
        {"/home/u", "/home/other/x", P, false},    {"/home/u", "/etc", P, false},
        {"C:\\data", "D:\\data\\a", W, false},     {"/home/u", "/home/u/../x", P, false},
        {"C:\\data", "C:\\data\\..\\x", W, false}, {"/home/u", "/home/u/a\\b", P, true},
        {"/home/u", "/home/u/C:", P, true},
    };
    for (const Case& c : outside) {
        EXPECT_EQ(PathUtil::getOtherSidePath(c.base, c.path, c.windows, "D:\\in", W), std::nullopt) << c.path;
        // Names that are harmless under POSIX rules are left out here, since a POSIX target may
        // take them.
        if (!c.onlyOnWindows) {
            EXPECT_EQ(PathUtil::getOtherSidePath(c.base, c.path, c.windows, "/in", P), std::nullopt)
                << c.path;
        }
    }
}

// The command line through the real programs: the product build and the build with test hooks.
#include "support/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vesk {
namespace {

using test::ProgramResult;
using test::run_program;

// Compared whole with the program's error output, line end included, so a new wording there has to
// be made here as well.
constexpr char usage_line[] =
    "Expected --initialize/--start-host, --recover/--launch <id>, --prepare <envelope> <archive>, "
    "--apply <id> <parent-pid> <parent-start>, or --version\n";

const std::string product = VESKARA_HELPER_PRODUCT_BINARY;
const std::string testing = VESKARA_HELPER_TESTING_BINARY;

// The vector is taken by value because the program's path is put in front as argv[0]; the caller's
// row stays as it was for the trace. Runs use the testing build unless a test names the other.
ProgramResult helper(std::vector<std::string> args, const std::string& program = testing) {
    args.insert(args.begin(), program);
    return run_program(args);
}

TEST(HelperProgram, PrintsVersionAndIdentityExactly) {
    for (const auto& program : {product, testing}) {
        SCOPED_TRACE(program);
        const auto version = helper({"--version"}, program);
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, "Veskara Update Helper 1.5.6\n");
        EXPECT_EQ(version.err, "");
        const auto identity = helper({"--identity"}, program);
        EXPECT_EQ(identity.exit_code, 0);
        EXPECT_EQ(identity.out, "{\"service_name\":\"Tavrix\",\"version\":\"1.5.6\"}\n");
    }
}

// Has no check for root, unlike the tests below: a command line that matches no operation gives
// the same answer with or without rights. The row "--apply id 1" fails by count, as that switch
// takes three or five values.
TEST(HelperProgram, RefusesAnythingOutsideTheOperationTableWithTheUsageLine) {
    const std::vector<std::vector<std::string>> rows = {
        {},
        {"--version", "extra"},
        {"--VERSION"},
        {"--prepare", "e", "a", "x"},
        {"--update", "e", "a"},
        {"--apply", "id", "1"},
        {"--help"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = helper(args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, usage_line);
    }
}

TEST(HelperProgram, ChecksIdentitiesOfApplyAndUpdateBeforeRunning) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } rows[] = {
        {{"--apply", "id", "-1", "5"}, "Invalid update parent identity\n"},
        {{"--apply", "id", "4294967296", "5"}, "Invalid update parent identity\n"},
        {{"--apply", "id", "1", "18446744073709551616"}, "Invalid update parent identity\n"},
        {{"--apply", "id", "1", "2", "0", "5"}, "Invalid update client identity\n"},
        {{"--apply", "id", "1", "2", "7", "x"}, "Invalid update client identity\n"},
        {{"--update", "e", "a", "12", "0"}, "Invalid update client identity\n"},
    };
    // Without root the helper would end with code 3 before looking at these values, so the
    // expected lines could not appear.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs an elevated process";
    // Process ids are held to 32 bits and start times to 64, so 2^32 and 2^64 are the first values
    // past each range. A client identity may not contain a zero in either place.
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const auto result = helper(row.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, row.line);
    }
    // Zero parent values and a leading "+" pass the command line; the operation then answers.
    const auto passed = helper({"--apply", "id", "+0", "0"});
    // Code 2 means the command line was refused, code 4 that the operation itself said no. The
    // text is only checked for not being the identity line, which leaves the operation free to
    // word its refusal.
    EXPECT_EQ(passed.exit_code, 4);
    EXPECT_NE(passed.err, "Invalid update parent identity\n");
}

TEST(HelperProgram, OperationsNotBuiltYetRefuseAndNeverSucceed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs an elevated process";
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--recover", "x"}, {"--apply", "x", "1", "2"}}) {
        SCOPED_TRACE(args[0]);
        const auto result = helper(args);
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Update helper operation not implemented: " + args[0] + "\n");
    }
}

TEST(HelperProgram, PrepareAndLaunchRefuseBadInputWithTheirLines) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs an elevated process";
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // The elements spell out Case because a range-for over a braced list has to deduce one common
    // type. "--update" answers with the line of "--prepare", so preparation comes first, and its
    // client identity 1 and 2 is well formed so that the run gets that far.
    for (const Case& c :
         {Case{{"--launch", "x"}, "Update helper handoff refused\n"},
          Case{{"--prepare", "e", "a"}, "Update preparation refused: handoff-local-source\n"},
          Case{{"--update", "e", "a", "1", "2"}, "Update preparation refused: handoff-local-source\n"}}) {
        SCOPED_TRACE(c.args[0]);
        const auto result = helper(c.args);
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(HelperProgram, ACryptographyLibraryThatFailsToStartEndsWithCodeFive) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs an elevated process";
    ::setenv("VESKARA_TEST_FAULTS", "crypto-init||io", 1);
    // The fault travels through this process's environment, which the helper inherits, so it must
    // be set before the run. It is removed before the checks, so that a failed one does not leave
    // it set for later tests. It needs the testing build, the default here, as the product has no
    // such hooks.
    const auto result = helper({"--initialize"});
    ::unsetenv("VESKARA_TEST_FAULTS");
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.err, "Update cryptography initialization failed\n");
}

// A copy of a program in a folder every user may enter, so that it can run under another uid.
class PublicCopy {
public:
    explicit PublicCopy(const std::string& program) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-cli-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the
        // real folder name afterwards. The folder is created for its owner only; without the wider
        // mode set below, the other uid could not reach the program.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_dir = pattern;
        ::chmod(m_dir.c_str(), 0755);
        m_path = m_dir + "/veskara-update-helper";
        std::filesystem::copy_file(program, m_path);
        ::chmod(m_path.c_str(), 0755);
    }
    ~PublicCopy() {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal, which matters
        // because an exception leaving a destructor ends the process.
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

TEST(HelperProgram, WithoutAdministratorRightsOnlyVersionAndIdentityRun) {
    const PublicCopy copy(product);
    // As root, drop to an unprivileged uid for the run; otherwise the test already is one.
    auto unprivileged = [&](std::vector<std::string> args) {
        std::vector<std::string> argv;
        if (::geteuid() == 0) {
            // Changing uid and gid leaves root's supplementary groups in place, so they are
            // cleared too. What follows setpriv's own options is the program to run and its
            // arguments, which is why args are appended last.
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy.path()};
        } else {
            argv = {copy.path()};
        }
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    };
    EXPECT_EQ(unprivileged({"--version"}).out, "Veskara Update Helper 1.5.6\n");
    EXPECT_EQ(unprivileged({"--identity"}).exit_code, 0);
    // Refused before any argument value is read: an unreadable identity gives the same line.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--initialize"},
                                                                  {"--recover", "x"},
                                                                  {"--apply", "id", "-1", "x"},
                                                                  {"--update", "e", "a", "0", "0"}}) {
        SCOPED_TRACE(args[0]);
        const auto result = unprivileged(args);
        // With rights, a parent pid of -1 ends with code 2, as tested above; here the same value
        // gives 3, since elevation is checked first.
        EXPECT_EQ(result.exit_code, 3);
        EXPECT_EQ(result.err, "Update helper requires an elevated process\n");
    }
    // A usage error is reported before elevation.
    EXPECT_EQ(unprivileged({"--recover"}).exit_code, 2);
}

} // namespace
} // namespace vesk

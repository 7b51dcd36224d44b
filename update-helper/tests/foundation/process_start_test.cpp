/*
 * Starts real child processes through start_process and checks what reaches them and what comes
 * back. The programs are small shell scripts written below the temporary root, so arguments,
 * streams and exit codes pass through a real exec. Where streams are piped, a test reads them to
 * the end before it waits for the exit code. The last test covers the mode bits that files get on
 * creation.
 */
#include "platform/files.h"
#include "platform/process_start.h"
#include "support/temp_windows_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vesk::platform {
namespace {

// A result of zero or below ends the loop, so end of file and a read error look alike. End of file
// comes only when no process holds the write end any more.
std::string read_all(const FileHandle& handle) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(handle.native(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

class ProcessStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.make_directories("C:\\tools");
        root.make_directories("C:\\work dir");
    }

    // A shell script standing in for a Windows program.
    void write_program(std::string_view name, std::string_view body) const {
        const std::string path = "C:\\tools\\" + std::string(name);
        // The first line makes the kernel hand the file to /bin/sh whatever its ending; the chmod
        // that follows lets it be executed.
        root.write_file(path, "#!/bin/sh\n" + std::string(body));
        ::chmod(root.native(path).c_str(), 0755);
    }

    test::TempWindowsRoot root;
};

TEST_F(ProcessStartTest, PassesArgumentsAsGivenInTheWorkingDirectoryWithPipedStreams) {
    // Brackets around each argument keep blanks and empty arguments visible in the output. Null
    // input makes read fail at once, so got-input is not printed and the script still reaches exit
    // 7.
    write_program("echo.exe", "pwd\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\necho oops >&2\n"
                              "read line && echo got-input\nexit 7\n");
    auto started = start_process({.program = "C:\\tools\\echo.exe",
                                  .arguments = {"plain", "with blank", "", "quote\"d"},
                                  .working_directory = "C:\\work dir",
                                  .input = StreamMode::Null,
                                  .output = StreamMode::Pipe,
                                  .error = StreamMode::Pipe});
    ASSERT_TRUE(started);
    const FileHandle out = started->take_output();
    const FileHandle err = started->take_error();
    // A Null stream leaves the parent no end to take.
    EXPECT_FALSE(started->take_input().valid());
    // Reading comes before wait: a child that fills a pipe nobody empties would block and never
    // exit.
    EXPECT_EQ(read_all(out), root.native("C:\\work dir") + "\n[plain][with blank][][quote\"d]\n");
    EXPECT_EQ(read_all(err), "oops\n");
    const auto code = started->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7u); // null input: nothing to read
}

TEST_F(ProcessStartTest, AChildReportsAThirtyTwoBitCodeOnTheNamedDescriptor) {
    // A POSIX exit status keeps only eight bits, so the child writes the full code in decimal to
    // the descriptor named in the variable. 2147942402 is 0x80070002, and it wins over the exit 1
    // that follows.
    write_program("hresult.exe", "printf 2147942402 >&$VESKARA_EXIT_CODE_FD\nexit 1\n");
    auto started = start_process({.program = "C:\\tools\\hresult.exe", .working_directory = "C:\\tools"});
    ASSERT_TRUE(started);
    const auto code = started->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0x80070002u);
}

TEST_F(ProcessStartTest, ATerminatedChildEndsWithCodeOne) {
    // The child may have reported 0 before it is terminated, and the result must be 1 all the
    // same. exec puts sleep into the shell's own process, so no grandchild outlives the
    // termination.
    write_program("sleeper.exe", "printf 0 >&$VESKARA_EXIT_CODE_FD\nexec sleep 60\n");
    auto started = start_process({.program = "C:\\tools\\sleeper.exe", .working_directory = "C:\\tools"});
    ASSERT_TRUE(started);
    ASSERT_TRUE(started->terminate());
    const auto code = started->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1u);
}

TEST_F(ProcessStartTest, AMissingOrUnrunnableProgramOrDirectoryIsAFailureToStart) {
    root.write_file("C:\\tools\\data.txt", "#!/bin/sh\n");
    write_program("ok.exe", "exit 0\n");
    // A missing file, a file that cannot be run, a missing working directory and a path without a
    // drive: each must fail in start_process itself and not show up later as an exit code.
    EXPECT_FALSE(start_process({.program = "C:\\tools\\missing.exe", .working_directory = "C:\\tools"}));
    EXPECT_FALSE(start_process({.program = "C:\\tools\\data.txt", .working_directory = "C:\\tools"}));
    EXPECT_FALSE(start_process({.program = "C:\\tools\\ok.exe", .working_directory = "C:\\nowhere"}));
    EXPECT_FALSE(start_process({.program = "relative.exe", .working_directory = "C:\\tools"}));
}

TEST_F(ProcessStartTest, ProgramFilesGetExecuteBitsWithTheirReadBits) {
    for (const char* name : {"C:\\tools\\new.exe", "C:\\tools\\NEW2.EXE", "C:\\tools\\new.txt"}) {
        auto file = open_file(name, {Access::Write, Share::None, Disposition::CreateNew});
        ASSERT_TRUE(file) << name;
    }
    struct stat st {};
    ASSERT_EQ(::stat(root.native("C:\\tools\\new.exe").c_str(), &st), 0);
    // The ending decides, whatever its case: both .exe names get 0700, while the .txt file stays
    // at 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(root.native("C:\\tools\\NEW2.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(root.native("C:\\tools\\new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace vesk::platform

/*
 * Exercises a platform layer that answers Windows-style calls on a POSIX host: drive paths map to
 * folders below a temporary root, while locks, share modes, security texts and process handles
 * follow Windows rules and error codes. Tests that touch files take their root from the fixture.
 * Fault and clock settings travel through environment variables, which are process-wide, so a test
 * unsets them before it checks normal behaviour again. Forked children end in _exit or by a
 * signal, so they do not run on into the parent's tests.
 */
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/file_version.h"
#include "platform/file_version_resource.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/processes.h"
#include "platform/security.h"
#include "platform/test_hooks.h"
#include "support/temp_windows_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace vesk::platform {
namespace {

class PlatformTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so files left by one test are not seen
    // through the root of another.
    test::TempWindowsRoot root;
};

TEST_F(PlatformTest, MapsDrivePathsAndRefusesEverythingElse) {
    const struct {
        const char* windows;
        // The part expected after the root folder, or nullopt where the mapping must fail.
        std::optional<std::string> native;
    } rows[] = {
        {"C:\\a\\b", "/C/a/b"},
        {"c:\\a", "/C/a"},
        {"\\\\?\\C:\\a", "/C/a"},
        {"C:\\", "/C"},
        {"C:\\a\\", "/C/a"},
        {"C:a", std::nullopt},
        {"\\\\server\\share\\a", std::nullopt},
        {"\\\\.\\pipe\\x", std::nullopt},
        {"a\\b", std::nullopt},
        {"C:\\a\\..\\b", std::nullopt},
        {"C:\\a\\.\\b", std::nullopt},
        {"C:\\a\\\\b", std::nullopt},
        {"C:\\a/b", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.windows);
        // The drive letter becomes upper case, and the verbatim prefix and a trailing backslash
        // are dropped, so c:\a and \\?\C:\a both end as /C/a. Drive-relative, server, device and
        // relative forms fail. So do dot components, doubled backslashes and forward slashes; a
        // path with .. therefore cannot climb out of its drive folder.
        const auto native = native_path(row.windows);
        // An assertion, because the value is dereferenced below and a failed result has none.
        ASSERT_EQ(native.ok(), row.native.has_value());
        if (row.native) {
            EXPECT_EQ(*native, root.root() + *row.native);
        }
    }
}

TEST_F(PlatformTest, FinalPathIsTheVerbatimDrivePathOfTheHandle) {
    root.make_directories("C:\\Program Files\\Veskara");
    // Opened with a lower-case drive letter, yet the final path shows an upper-case one: it
    // describes the place the handle refers to, not the text that was passed in.
    auto handle = open_directory("c:\\Program Files\\Veskara");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(final_path(*handle).value(), "\\\\?\\C:\\Program Files\\Veskara");
    auto drive = open_directory("C:\\");
    ASSERT_TRUE(drive.ok());
    EXPECT_EQ(final_path(*drive).value(), "\\\\?\\C:\\");

    // A link on the way is resolved: the final path names the real place.
    std::filesystem::create_directory_symlink(root.native("C:\\Program Files"), root.native("C:\\alias"));
    auto through_link = open_directory("C:\\alias\\Veskara");
    ASSERT_TRUE(through_link.ok());
    EXPECT_EQ(final_path(*through_link).value(), "\\\\?\\C:\\Program Files\\Veskara");

    // A folder outside every drive has no final path.
    FileHandle outside(::open("/", O_RDONLY | O_DIRECTORY), "/");
    EXPECT_FALSE(final_path(outside).ok());
}

TEST_F(PlatformTest, KnownFoldersNeedTheRoot) {
    EXPECT_EQ(known_folder_path(KnownFolder::ProgramFilesCommonX64).value(),
              "C:\\Program Files\\Common Files");
    EXPECT_EQ(known_folder_path(KnownFolder::System).value(), "C:\\Windows\\System32");
    ::unsetenv(windows_root_variable);
    // Without the root variable both the folder lookup and the path mapping report failure;
    // neither falls back to a default place.
    EXPECT_FALSE(known_folder_path(KnownFolder::System).ok());
    EXPECT_FALSE(native_path("C:\\a").ok());
}

TEST_F(PlatformTest, OpensALinkItselfAndReportsItAsReparsePoint) {
    root.make_directories("C:\\target");
    std::filesystem::create_directory_symlink(root.native("C:\\target"), root.native("C:\\link"));
    auto as_directory = open_directory("C:\\link");
    auto as_file = open_file("C:\\link", {});
    // Both ways of opening stop at the link, so a caller can detect it from the handle's
    // attributes. real_directory() is false although the link points to a directory.
    for (const auto* handle : {&as_directory, &as_file}) {
        ASSERT_TRUE(handle->ok());
        const auto attributes = platform::attributes(handle->value()).value();
        EXPECT_TRUE(attributes.reparse_point);
        EXPECT_FALSE(attributes.real_directory());
    }
    // CreateNew counts the link as an existing name, so nothing is created through it.
    EXPECT_EQ(
        open_file("C:\\link", {.access = Access::ReadWrite, .disposition = Disposition::CreateNew}).error(),
        SysError::AlreadyExists);
    EXPECT_TRUE(attributes_no_follow("C:\\link")->reparse_point);
    EXPECT_TRUE(attributes_no_follow("C:\\target")->real_directory());
}

TEST_F(PlatformTest, ByteRangeLocksConflictBetweenHandlesOfOneProcessAndAcrossAFork) {
    root.write_file("C:\\update.lock", "");
    // Two separate opens on purpose: the lock belongs to the open file and not to the process, so
    // the second handle is refused even though the same process holds the first.
    auto first = open_file("C:\\update.lock", {.access = Access::ReadWrite});
    auto second = open_file("C:\\update.lock", {.access = Access::ReadWrite});
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(lock_byte_range(*first, 0, 1).ok());
    EXPECT_EQ(lock_byte_range(*second, 0, 1).error(), SysError::LockViolation);

    // A descriptor inherited over fork shares the parent's open file, so the child opens the lock
    // file anew to act as a separate holder. It reports through its exit code: 0 means the lock
    // was refused, as expected.
    const pid_t child = ::fork();
    if (child == 0) {
        auto other = open_file("C:\\update.lock", {.access = Access::ReadWrite});
        const bool refused = other.ok() && !lock_byte_range(*other, 0, 1).ok();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Closing the handle is what gives up the lock. The second handle, refused before, can then
    // take the same range.
    first->reset();
    EXPECT_TRUE(lock_byte_range(*second, 0, 1).ok());
    second->reset();

    // Shared holders coexist and keep an exclusive one out.
    auto reader = open_file("C:\\update.lock", {});
    auto other_reader = open_file("C:\\update.lock", {});
    ASSERT_TRUE(lock_byte_range(*reader, 0, 1, LockMode::Shared).ok());
    EXPECT_TRUE(lock_byte_range(*other_reader, 0, 1, LockMode::Shared).ok());
    auto writer = open_file("C:\\update.lock", {.access = Access::ReadWrite});
    // The request is answered at once with an error instead of waiting for the two readers to
    // leave.
    EXPECT_EQ(lock_byte_range(*writer, 0, 1).error(), SysError::LockViolation);
}

TEST_F(PlatformTest, ShareModeNoneExcludesEveryOtherExclusiveOpen) {
    const OpenOptions exclusive{
        .access = Access::ReadWrite, .share = Share::None, .disposition = Disposition::OpenAlways};
    auto held = open_file("C:\\sessions.lock", exclusive);
    ASSERT_TRUE(held.ok());
    // OpenAlways accepts both a new and an existing file, so the error here comes from the share
    // mode alone. It lasts until the first handle is closed.
    EXPECT_EQ(open_file("C:\\sessions.lock", exclusive).error(), SysError::SharingViolation);
    held->reset();
    EXPECT_TRUE(open_file("C:\\sessions.lock", exclusive).ok());
}

TEST_F(PlatformTest, ReplacingAFileThatAReaderHoldsIsASharingViolation) {
    root.write_file("C:\\latest.json", "old");
    root.write_file("C:\\next.json", "new");
    auto reader = open_file("C:\\latest.json", {});
    ASSERT_TRUE(try_lock_shared(*reader).ok());
    const MoveOptions replace{.replace_existing = true, .write_through = true};
    // The refused move leaves next.json where it was; the second try below depends on that.
    EXPECT_EQ(move_file("C:\\next.json", "C:\\latest.json", replace).error(), SysError::SharingViolation);
    reader->reset();
    ASSERT_TRUE(move_file("C:\\next.json", "C:\\latest.json", replace).ok());
    EXPECT_EQ(read_up_to(open_file("C:\\latest.json", {}).value(), 10).value(), "new");

    root.write_file("C:\\other.json", "x");
    // Default move options do not replace, so an existing target is an error even when nobody
    // holds it open.
    EXPECT_EQ(move_file("C:\\other.json", "C:\\latest.json", {}).error(), SysError::AlreadyExists);
}

TEST_F(PlatformTest, SecurityTextComesFromTheRecordOrFromOwnerAndMode) {
    const auto private_descriptor =
        SecurityDescriptor::from_sddl("O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)").value();
    ASSERT_TRUE(create_directory("C:\\Veskara", private_descriptor).ok());
    EXPECT_EQ(create_directory("C:\\Veskara", private_descriptor).error(), SysError::AlreadyExists);
    auto created = open_directory("C:\\Veskara");
    // The group given as G:BA is absent, because only owner and DACL are read back.
    EXPECT_EQ(read_owner_dacl_sddl(*created).value(), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

    root.make_directories("C:\\plain", 0700);
    auto plain = open_directory("C:\\plain");
    // A folder without a recorded text gets one made from its owner and mode. Root is written as
    // BA; another user becomes S-1-22-1- plus the uid and gets a full-access entry of its own. For
    // uid 1000 the base starts with O:S-1-22-1-1000 and ends with (A;OICI;FA;;;S-1-22-1-1000).
    const std::string owner = ::geteuid() == 0 ? "BA" : "S-1-22-1-" + std::to_string(::geteuid());
    const std::string base = "O:" + owner + "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" +
                             (::geteuid() == 0 ? "" : "(A;OICI;FA;;;" + owner + ")");
    EXPECT_EQ(read_owner_dacl_sddl(*plain).value(), base);
    ::chmod(root.native("C:\\plain").c_str(), 0755);
    // Mode 0755 adds one BU entry to the base, and 0775 below gives that entry a wider mask. The
    // handle was opened before either chmod, so the text is worked out at the time of the call.
    EXPECT_EQ(read_owner_dacl_sddl(*plain).value(), base + "(A;OICI;GRGX;;;BU)");
    ::chmod(root.native("C:\\plain").c_str(), 0775);
    EXPECT_EQ(read_owner_dacl_sddl(*plain).value(), base + "(A;OICI;0x1301BF;;;BU)");

    // Setting a DACL keeps owner and group and opens the mode to readers.
    const auto readable =
        SecurityDescriptor::from_sddl("O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)")
            .value();
    ASSERT_TRUE(set_dacl("C:\\Veskara", readable).ok());
    // This handle dates from before set_dacl and still shows the new entries, so nothing is cached
    // when a directory is opened.
    EXPECT_EQ(read_owner_dacl_sddl(*created).value(),
              "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)");
    struct stat st {};
    ::stat(root.native("C:\\Veskara").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // A recorded text the converter cannot read is handed back as it is.
    ASSERT_TRUE(record_security_text("C:\\plain", std::string_view("O:BA\0x", 6)).ok());
    // The length 6 is given by hand because a zero byte follows O:BA; a plain C string would end
    // after four characters.
    EXPECT_EQ(read_owner_dacl_sddl(*plain).value(), std::string_view("O:BA\0x", 6));
}

TEST(SecurityDescriptor, ConvertsOnlyWellFormedTexts) {
    // Owner and group may be left out, a DACL may have no entries, and an S: part may follow it.
    for (const char* good : {"O:BAG:BAD:P(A;OICI;FA;;;SY)", "D:P", "O:SYD:(A;;FA;;;SY)S:(AU;;;;;WD)"}) {
        EXPECT_TRUE(SecurityDescriptor::from_sddl(good).ok()) << good;
    }
    // In order: empty text, an unknown part letter, an unclosed entry, a nested bracket, group
    // before owner, and an owner without a value.
    for (const char* bad : {"", "X:BA", "D:P(A;;FA;;;SY", "D:P(A;(;FA;;;SY))", "G:BAO:BA", "O:D:P"}) {
        EXPECT_FALSE(SecurityDescriptor::from_sddl(bad).ok()) << bad;
    }
}

TEST_F(PlatformTest, InjectedFaultsMatchOperationAndPathPattern) {
    root.write_file("C:\\a.json", "x");
    ::setenv(test_faults_variable, "open|C:\\*.json|access-denied;flush|*|io", 1);
    EXPECT_EQ(open_file("C:\\a.json", {}).error(), SysError::AccessDenied);
    EXPECT_TRUE(open_directory("C:\\").ok());
    ::unsetenv(test_faults_variable);
    EXPECT_TRUE(open_file("C:\\a.json", {}).ok());
}

TEST(TestHooks, CrashPointEndsTheProcessAtItsLabelAndTheClockCanBeSet) {
    // A crash point kills its own process, so it has to run in a child. The label before-rename
    // differs from the variable and returns; after-rename must not return, or the child would
    // leave by _exit and not by a signal.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv(test_crash_point_variable, "after-rename", 1);
        crash_point("before-rename");
        crash_point("after-rename");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    ::setenv(test_clock_variable, "-5", 1);
    // The variable holds whole seconds from the epoch and may be negative; once it is unset, the
    // real clock is back.
    EXPECT_EQ(system_now(), std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
    ::unsetenv(test_clock_variable);
    EXPECT_GT(system_now().time_since_epoch().count(), 0);
}

TEST(Processes, IdentityIsTheSameThroughAHandleAndEndsWithTheProcess) {
    const auto own = current_process_identity().value();
    auto handle = open_process(own.process_id).value();
    // Process ids are reused, so the start time is what tells two processes with one id apart.
    // Both routes to it must agree exactly.
    EXPECT_EQ(process_start_time(handle).value(), own.process_start);
    // A zero timeout only polls: the process is still running, so the answer is TimedOut.
    EXPECT_EQ(wait_for_exit(handle, std::chrono::milliseconds(0)).value(), WaitResult::TimedOut);
    EXPECT_FALSE(process_image_path(handle).ok()); // the test binary lies on no drive

    bool listed = false;
    const auto snapshot = process_snapshot();
    ASSERT_TRUE(snapshot.ok());
    for (const auto& entry : *snapshot) {
        if (entry.process_id != own.process_id)
            continue;
        listed = true;
        EXPECT_EQ(entry.parent_process_id, static_cast<std::uint32_t>(::getppid()));
        // The name has 28 characters, more than the 15 that Linux keeps as a process's short name,
        // so the snapshot must not cut it there.
        EXPECT_EQ(entry.exe_name, "vesk_update_foundation_tests");
    }
    EXPECT_TRUE(listed);

    // The pipe keeps the child alive for as long as the parent needs: the child blocks in read
    // until the last write end is closed. It must close its own copy first, or the read would
    // never see end of file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char byte;
        ::close(ready[1]);
        const ssize_t ignored = ::read(ready[0], &byte, 1);
        static_cast<void>(ignored);
        ::_exit(0);
    }
    auto child_handle = open_process(static_cast<std::uint32_t>(child)).value();
    EXPECT_GT(process_start_time(child_handle).value(), 116444736000000000u);
    ::close(ready[1]);
    // Closing the write end above lets the child go. The exit is seen through the handle before
    // waitpid is called.
    EXPECT_EQ(wait_for_exit(child_handle, std::chrono::minutes(1)).value(), WaitResult::Exited);
    ::waitpid(child, nullptr, 0);
    // After waitpid the id no longer names a process, and opening it gives the same error as id 0.
    EXPECT_EQ(open_process(static_cast<std::uint32_t>(child)).error(), SysError::InvalidParameter);
    EXPECT_EQ(open_process(0).error(), SysError::InvalidParameter);
}

TEST_F(PlatformTest, FindsTheVersionResourceInsideAFile) {
    // The resource sits between other bytes, so the lookup has to search the file and cannot count
    // on a fixed offset.
    constexpr auto resource = version_resource(1, 5, 6, 2);
    // Split in two because E is a hex digit: joined, \x7fE would be read as one longer escape.
    std::string image = "\x7f"
                        "ELF some code";
    image.append(reinterpret_cast<const char*>(resource.data()), resource.size());
    image += "trailer";
    root.write_file("C:\\tavrix.exe", image);
    // The calls build on one another: the size is needed to fetch the info, and the root block is
    // then found inside it.
    const std::uint32_t size = file_version_info_size("C:\\tavrix.exe").value();
    EXPECT_EQ(size, fixed_file_info_size);
    const auto info = file_version_info("C:\\tavrix.exe", size).value();
    const auto block = query_root_block(info).value();
    ASSERT_EQ(block.size(), fixed_file_info_size);
    // These bytes show that the block begins at the resource and not at the code in front of it.
    EXPECT_EQ(block[0], 0xBD);
    EXPECT_EQ(block[3], 0xFE);

    root.write_file("C:\\plain.exe", "no resource here");
    EXPECT_EQ(file_version_info_size("C:\\plain.exe").error(), SysError::NotFound);
}

} // namespace
} // namespace vesk::platform

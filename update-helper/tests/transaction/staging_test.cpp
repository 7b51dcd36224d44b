/*
 * Takes generated archives through staging: a signed manifest is made for the archive, prepare
 * unpacks it into the transaction's "staged" folder, and verify checks that folder again before it
 * is applied. Tests break one thing at a time, such as a ZIP entry, a listed digest, a file
 * operation, the clock or the staged files, and expect the word of the step that notices.
 * stage_archive has to run first, because it writes the archive and returns the envelope the other
 * two need. Faults and the clock are set through environment variables, which affect the whole
 * process and have to be cleared again.
 */
#include "vesk_update_staging.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/envelope_signer.h"
#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/transaction_fixture.h"
#include "support/zip_writer.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::PackageContent;
using test::ZipEntryLayout;

std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Bytes that differ from one position and one seed to the next, so no two files are alike.
std::string varied_bytes(std::size_t size, unsigned seed) {
    // The factor 131 alone would repeat after 256 bytes; the i >> 9 term shifts the pattern every
    // 512, so misplaced blocks are noticed. With seed 1, byte 0 is 7, byte 1 is 138 and byte 512
    // is 8.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return bytes;
}

// Larger than the entries that staging inflates ahead on other threads start at.
constexpr std::size_t large_size = 300000;

class Staging : public test::TransactionTest {
protected:
    // Runs even when an ASSERT has ended the test body, so a clock set by a test or a table row
    // does not reach the next test.
    void TearDown() override { ::unsetenv("VESKARA_TEST_CLOCK"); }

    // Writes the archive as the transaction's "original.zip" and returns an envelope for it.
    std::string stage_archive(const std::vector<ZipEntryLayout>& entries) {
        const std::string zip = test::build_zip(entries);
        root_.write_file(archive_path(), zip);
        // The time lies a minute back, so the present is already past it. Size and digest describe
        // the archive just written, and the fields are kept for tests to compare with.
        fields_ = test::manifest_for(unix_now() - 60, zip.size(), test::sha256_of(zip));
        return test::signed_manifest(fields_);
    }
    std::string archive_path() const { return directory_->path() + "\\original.zip"; }
    // Returns a host path for std::filesystem and the file helpers, unlike archive_path(), which
    // stays in Windows form for the code under test.
    std::string staged(const std::string& relative = "") const {
        return native(directory_->path() + "\\staged") + (relative.empty() ? "" : "/" + relative);
    }
    // Can succeed once per transaction, since it refuses to run when "staged" already exists.
    Result<StagedPackage> prepare(const std::string& envelope) {
        return prepare_package(envelope, archive_path(), *directory_, "1.5.6");
    }
    // Takes the same arguments as prepare, because the envelope and the archive are checked again
    // along with the staged files.
    Result<StagedPackage> verify(const std::string& envelope) {
        return verify_staged_package(envelope, archive_path(), *directory_, "1.5.6");
    }

    PackageContent content_ = test::minimal_package();
    test::ManifestFields fields_;
};

TEST_F(Staging, WritesEveryPackageFileAndVerifiesItAgainAtApply) {
    const std::string envelope = stage_archive(test::package_entries(content_));
    const auto staged_package = prepare(envelope);
    ASSERT_TRUE(staged_package) << staged_package.error();
    EXPECT_EQ(staged_package->version, "1.5.7");
    EXPECT_EQ(staged_package->sha256, fields_.sha256);
    EXPECT_EQ(staged_package->directory.path(), directory_->path() + "\\staged");
    EXPECT_EQ(staged_package->tree.files.size(), 4u);
    // The content map has no sums file here, so that one is compared separately below.
    for (const auto& [path, bytes] : content_)
        EXPECT_EQ(test::read_file(staged(path)), bytes) << path;
    EXPECT_EQ(test::read_file(staged("SHA256SUMS.txt")), test::sums_text(content_));

    const auto verified = verify(envelope);
    ASSERT_TRUE(verified) << verified.error();
    // The second tree has to equal the first in full, not just in its number of files.
    EXPECT_EQ(verified->tree, staged_package->tree);
    // The folder from the first call is still there, and a second run must not write into it.
    EXPECT_EQ(prepare(envelope).error(), "stage-directory");
}

TEST_F(Staging, WritesLargeFilesByteForByte) {
    content_["libtavrix.dll"] = varied_bytes(large_size, 1);
    content_["tavrix.exe"] = varied_bytes(large_size + 1, 2);
    // Lengths run from 300000 to 300035 in steps of 7, with seeds 3 to 8. As files differ in both,
    // a buffer that ends up in the wrong file shows.
    for (unsigned i = 0; i < 6; ++i)
        content_["data/part" + std::to_string(i) + ".bin"] = varied_bytes(large_size + 7 * i, 3 + i);
    const std::string envelope = stage_archive(test::package_entries(content_));
    const auto staged_package = prepare(envelope);
    ASSERT_TRUE(staged_package) << staged_package.error();
    for (const auto& [path, bytes] : content_)
        EXPECT_EQ(test::read_file(staged(path)), bytes) << path;
    const auto verified = verify(envelope);
    ASSERT_TRUE(verified) << verified.error();
}

TEST_F(Staging, StopsAtAFileWhoseDigestDiffersFromTheSums) {
    PackageContent listed = content_;
    // Changes the digest in the sums but not the file, so the archive is sound and the two merely
    // disagree.
    listed["libtavrix.dll"] = "something else";
    content_["SHA256SUMS.txt"] = test::sums_text(listed);
    const auto result = prepare(stage_archive(test::package_entries(content_)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "package-hash");
    // Files are written in path byte order; those before the bad one stay, nothing after it.
    EXPECT_TRUE(fs::exists(staged("SHA256SUMS.txt")));
    // In byte order upper case comes before lower case, which puts "SHA256SUMS.txt" ahead of
    // "docs/".
    EXPECT_TRUE(fs::exists(staged("docs/readme.txt")));
    // The bad file itself exists too, because its digest is judged after it has been written.
    EXPECT_TRUE(fs::exists(staged("libtavrix.dll")));
    EXPECT_FALSE(fs::exists(staged("tavrix.exe")));
}

TEST_F(Staging, StopsAtALargeFileWhoseDigestDiffersWhileLaterOnesAreInflatedAhead) {
    for (unsigned i = 0; i < 8; ++i)
        content_["data/part" + std::to_string(i) + ".bin"] = varied_bytes(large_size, 1 + i);
    content_["tavrix.exe"] = varied_bytes(large_size, 20);
    PackageContent listed = content_;
    // The first of the large files is the bad one, so later ones may already be inflated in memory
    // when it fails. None of them may reach the disk.
    listed["data/part0.bin"] = "something else";
    content_["SHA256SUMS.txt"] = test::sums_text(listed);
    const auto result = prepare(stage_archive(test::package_entries(content_)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "package-hash");
    EXPECT_TRUE(fs::exists(staged("data/part0.bin")));
    for (const char* later : {"data/part1.bin", "data/part7.bin", "libtavrix.dll", "tavrix.exe"})
        EXPECT_FALSE(fs::exists(staged(later))) << later;
}

TEST_F(Staging, FailedFileOperationsGiveTheirStepsWord) {
    const std::string envelope = stage_archive(test::package_entries(content_));
    struct Fault {
        const char* fault;
        const char* word;
    };
    // Gives each run its own directory name of 32 characters, ending in '1' to '4'. A single digit
    // is appended, so this scheme carries nine rows at most.
    int run = 0;
    // The patterns include "\\staged\\", so the faults hit the unpacked files and leave reading
    // the archive alone.
    for (const Fault c : {Fault{"open|*\\staged\\libtavrix.dll|access-denied", "stage-file"},
                          Fault{"write|*\\staged\\libtavrix.dll|io", "stage-write"},
                          Fault{"flush|*\\staged\\libtavrix.dll|io", "stage-write"},
                          Fault{"create-directory|*\\staged\\docs|access-denied", "stage-directory"}}) {
        SCOPED_TRACE(c.fault);
        // Each run needs a transaction without "staged" of its own.
        auto transaction =
            create_transaction_directory(*workspace_, std::string(31, 'c') + char('0' + ++run));
        ASSERT_TRUE(transaction) << transaction.error();
        ::setenv("VESKARA_TEST_FAULTS", c.fault, 1);
        // The archive still comes from the fixture's own directory; the new transaction just
        // receives the "staged" folder.
        const auto result = prepare_package(envelope, archive_path(), *transaction, "1.5.6");
        ::unsetenv("VESKARA_TEST_FAULTS");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.word);
    }
}

TEST_F(Staging, AnEarlierFilesFailedFlushComesBeforeALaterFilesWord) {
    // Flushes may be deferred, but never past a later file's failure: the earlier step's word wins.
    PackageContent listed = content_;
    // "tavrix.exe" comes after "docs/readme.txt" in writing order, so its wrong digest is the
    // later of the two failures.
    listed["tavrix.exe"] = "something else";
    content_["SHA256SUMS.txt"] = test::sums_text(listed);
    const std::string envelope = stage_archive(test::package_entries(content_));
    ::setenv("VESKARA_TEST_FAULTS", "flush|*\\staged\\docs\\readme.txt|io", 1);
    const auto flush_failed = prepare(envelope);
    ::unsetenv("VESKARA_TEST_FAULTS");
    ASSERT_FALSE(flush_failed);
    EXPECT_EQ(flush_failed.error(), "stage-write");

    // The same archive without the fault shows that the digest error was really waiting behind the
    // flush. It needs a new transaction, since the first run may have left "staged" behind.
    auto transaction = create_transaction_directory(*workspace_, std::string(32, 'd'));
    ASSERT_TRUE(transaction) << transaction.error();
    const auto without_fault = prepare_package(envelope, archive_path(), *transaction, "1.5.6");
    ASSERT_FALSE(without_fault);
    EXPECT_EQ(without_fault.error(), "package-hash");
}

struct EntryFault {
    const char* name;
    // Changes the finished entry, after its data and the sums were made from the undamaged
    // content.
    std::function<void(ZipEntryLayout&)> damage;
    const char* expected;
    bool large = false; // the damaged entry is inflated ahead on another thread

    friend void PrintTo(const EntryFault& c, std::ostream* os) { *os << c.name; }
};

class StagingEntryFaults : public Staging, public testing::WithParamInterface<EntryFault> {};

TEST_P(StagingEntryFaults, RefusesADamagedEntryWhileCopyingIt) {
    if (GetParam().large)
        content_["libtavrix.dll"] = varied_bytes(large_size, 1);
    std::vector<ZipEntryLayout> entries = test::package_entries(content_);
    for (ZipEntryLayout& e : entries) {
        // Compares the end of the name, so the root folder need not be spelled out.
        if (e.name.ends_with("/libtavrix.dll"))
            GetParam().damage(e);
    }
    const auto result = prepare(stage_archive(entries));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), GetParam().expected);
    // What was written stays private: nothing below "staged" is open to other users.
    for (const auto& entry : fs::recursive_directory_iterator(staged())) {
        // Does not follow links, so the permissions are those of the entry itself.
        const auto perms = fs::symlink_status(entry.path()).permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << entry.path();
    }
    // The iterator lists what is below the folder but not the folder, so it is checked separately.
    EXPECT_EQ(fs::status(staged()).permissions() & fs::perms::others_all, fs::perms::none);
}

// The size rows declare two bytes more or less than the data has, once stored and once deflated,
// because both ways of reading have to notice it. The data needs at least two bytes, or the
// subtraction would wrap around. The cut row keeps the first 40 bytes of the stream, so the
// deflated data has to be longer than that.
const std::vector<EntryFault> entry_fault_rows = {
    EntryFault{"bad_crc", [](ZipEntryLayout& e) { e.crc = 0xdeadbeef; }, "stage-write"},
    EntryFault{"damaged_deflate_stream",
               [](ZipEntryLayout& e) { e.compressed = std::string("\x04\x00\xff\xff\x13\x37", 6); },
               "stage-write"},
    EntryFault{"content_longer_than_declared",
               [](ZipEntryLayout& e) {
                   e.method = ZipEntryLayout::Method::Stored;
                   e.uncompressed_size = static_cast<std::uint32_t>(e.data.size() - 2);
               },
               "archive-size"},
    EntryFault{"content_shorter_than_declared",
               [](ZipEntryLayout& e) {
                   e.method = ZipEntryLayout::Method::Stored;
                   e.uncompressed_size = static_cast<std::uint32_t>(e.data.size() + 2);
               },
               "archive-size"},
    EntryFault{"inflated_longer_than_declared",
               [](ZipEntryLayout& e) { e.uncompressed_size = static_cast<std::uint32_t>(e.data.size() - 2); },
               "archive-size"},
    EntryFault{"inflated_shorter_than_declared",
               [](ZipEntryLayout& e) { e.uncompressed_size = static_cast<std::uint32_t>(e.data.size() + 2); },
               "archive-size"},
    EntryFault{"cut_deflate_stream",
               [](ZipEntryLayout& e) { e.compressed = test::deflate_raw(e.data).substr(0, 40); },
               "stage-write"}};

std::vector<EntryFault> large_entry_fault_rows() {
    // Works on a copy with the expected words unchanged: inflating ahead on another thread has to
    // report the same word as the direct way.
    std::vector<EntryFault> rows = entry_fault_rows;
    for (EntryFault& row : rows)
        row.large = true;
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, StagingEntryFaults, testing::ValuesIn(entry_fault_rows),
                         [](const testing::TestParamInfo<EntryFault>& info) {
                             return std::string(info.param.name);
                         });
// Both tables use the same row names, so this different prefix keeps the test names distinct.
INSTANTIATE_TEST_SUITE_P(LargeEntry, StagingEntryFaults, testing::ValuesIn(large_entry_fault_rows()),
                         [](const testing::TestParamInfo<EntryFault>& info) {
                             return std::string(info.param.name);
                         });

struct StagedChange {
    const char* name;
    // Gets the archive's host path and a function that turns a path below "staged" into a host
    // path. The rows exist outside the fixture and cannot call its protected members.
    std::function<void(const std::string& archive,
                       const std::function<std::string(const std::string&)>& staged)>
        change;
    const char* expected;

    friend void PrintTo(const StagedChange& c, std::ostream* os) { *os << c.name; }
};

class StagedTreeChanges : public Staging, public testing::WithParamInterface<StagedChange> {};

TEST_P(StagedTreeChanges, AreFoundBeforeApplying) {
    const std::string envelope = stage_archive(test::package_entries(content_));
    ASSERT_TRUE(prepare(envelope));
    // The change happens between a successful prepare and verify, with the envelope left as it
    // was.
    GetParam().change(native(archive_path()), [this](const std::string& p) { return staged(p); });
    const auto result = verify(envelope);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), GetParam().expected);
}

// The clock row moves the time 2 * 86400 = 172800 seconds ahead and leaves the variable set for
// verify to read; TearDown clears it.
INSTANTIATE_TEST_SUITE_P(
    Rows, StagedTreeChanges,
    testing::Values(StagedChange{"one_changed_byte",
                                 [](const std::string&, const auto& staged) {
                                     std::string bytes = test::read_file(staged("libtavrix.dll"));
                                     // Flips one bit and keeps the length, so a comparison of
                                     // names and sizes would not notice it.
                                     bytes[bytes.size() / 2] ^= 0x20;
                                     test::write_file(staged("libtavrix.dll"), bytes);
                                 },
                                 "tree-hash"},
                    StagedChange{"extra_file",
                                 [](const std::string&, const auto& staged) {
                                     test::write_file(staged("docs/extra.txt"), "x");
                                 },
                                 "tree-coverage"},
                    StagedChange{
                        "missing_folder",
                        [](const std::string&, const auto& staged) { fs::remove_all(staged("docs")); },
                        "tree-coverage"},
                    StagedChange{"validity_window_passed",
                                 [](const std::string&, const auto&) {
                                     ::setenv("VESKARA_TEST_CLOCK",
                                              std::to_string(unix_now() + 2 * 86400).c_str(), 1);
                                 },
                                 "lifetime"},
                    StagedChange{"archive_copy_changed",
                                 [](const std::string& archive, const auto&) {
                                     std::string bytes = test::read_file(archive);
                                     // The length stays the same, so the size check passes and the
                                     // hash has to tell. The staged files are untouched, yet the
                                     // archive is still checked.
                                     bytes[10] ^= 1;
                                     test::write_file(archive, bytes);
                                 },
                                 "archive-hash"}),
    [](const testing::TestParamInfo<StagedChange>& info) { return std::string(info.param.name); });

TEST_F(Staging, TakesTheTimeFromTheClock) {
    // Signed with the real time, since unix_now reads the system clock and not the test variable.
    const std::string envelope = stage_archive(test::package_entries(content_));
    ::setenv("VESKARA_TEST_CLOCK", "-5", 1);
    EXPECT_EQ(prepare(envelope).error(), "clock");
    // The clock is read before anything is created, so a refused time leaves no folder behind.
    EXPECT_FALSE(fs::exists(staged()));
}

} // namespace
} // namespace vesk

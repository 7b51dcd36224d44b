/*
 * Builds small archives in memory, writes them to a temporary file and reads them back through
 * ZipReader by file descriptor. Entries are addressed by their index in the archive and read in
 * two ways, in chunks through an opened entry or whole into a buffer of the declared size. The
 * tests compare both ways on good and damaged entries and check which problems refuse the archive,
 * which refuse one entry, and which are left to the caller.
 */
#include "vesk_update_zip_reader.h"

#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_bytes.h"
#include "support/temp_windows_root.h"
#include "support/zip_writer.h"

namespace vesk {
namespace {

using test::ZipEntryLayout;

// Holds the archive file open, as the package checks do, for the reader's whole life.
class ZipReaderTest : public testing::Test {
protected:
    // Call it once per test, because the fixture keeps a single descriptor. The result is empty
    // when the bytes are not an archive.
    std::optional<ZipReader> open(const std::string& bytes) {
        const std::string path = root_.native("C:\\a.zip");
        test::write_file(path, bytes);
        fd_ = ::open(path.c_str(), O_RDONLY);
        return ZipReader::open(fd_, bytes.size());
    }
    // Readers are local to the test body and are gone by the time this runs, so none of them
    // outlives the descriptor.
    void TearDown() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Collects an entry until read() returns 0 for the end or a negative number for a failure. On
    // failure it returns what had arrived so far. The flag is only ever set here, so the caller
    // has to start it as false.
    static std::string read_all(ZipEntry& entry, bool* failed) {
        std::string out;
        char buf[4096];
        for (;;) {
            const std::int64_t n = entry.read(buf, sizeof buf);
            if (n < 0) {
                *failed = true;
                return out;
            }
            if (n == 0)
                return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    test::TempWindowsRoot root_;
    int fd_ = -1;
};

TEST_F(ZipReaderTest, ReadsNamesSizesModesAndContent) {
    // The two entries with host system 0 carry DOS attributes, 0x10 for a directory and 0x20 for
    // an ordinary file. The reader turns them into a bare file type without permission bits:
    // 0x4000 for the directory and 0x8000 for the file.
    ZipEntryLayout dos_dir = test::zip_directory("d/");
    dos_dir.host_system = 0;
    dos_dir.external_attributes = 0x10;
    ZipEntryLayout dos_file = test::zip_file("d/f", "x");
    dos_file.host_system = 0;
    dos_file.external_attributes = 0x20;
    ZipEntryLayout no_attrs = test::zip_file("plain", "y");
    // Without any attributes there is nothing to derive a type from, so the mode is absent rather
    // than zero.
    no_attrs.external_attributes = 0;
    ZipEntryLayout other_host = test::zip_file("ntfs", "z");
    // The attributes are left as the helper set them, but their meaning depends on the host
    // system, and for this one no mode is reported.
    other_host.host_system = 10;
    ZipEntryLayout stored = test::zip_file("stored.txt", "stored bytes");
    stored.method = ZipEntryLayout::Method::Stored;

    // The 100000 bytes need at least 25 reads through the 4096-byte buffer, so joining chunks is
    // tested too. The content of a symbolic link is its target path.
    auto reader = open(test::build_zip({test::zip_file("a.txt", std::string(100000, 'q')), dos_dir, dos_file,
                                        no_attrs, other_host, stored, test::zip_symlink("link", "a.txt")}));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->entry_count(), 7u);

    struct Expect {
        std::string name;
        bool directory;
        std::optional<std::uint32_t> mode;
        std::string content;
    };
    // Listed in the order of the archive, since the position in this list is used as the entry
    // index.
    const std::vector<Expect> expected = {
        {"a.txt", false, 0100644, std::string(100000, 'q')},
        {"d/", true, 0x4000, ""},
        {"d/f", false, 0x8000, "x"},
        {"plain", false, std::nullopt, "y"},
        {"ntfs", false, std::nullopt, "z"},
        {"stored.txt", false, 0100644, "stored bytes"},
        {"link", false, 0120777, "a.txt"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        auto entry = reader->open_entry(i);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name(), expected[i].name);
        EXPECT_EQ(entry->stored_name(), expected[i].name);
        EXPECT_EQ(entry->is_directory(), expected[i].directory);
        EXPECT_EQ(entry->unix_mode(), expected[i].mode);
        EXPECT_EQ(entry->size(), expected[i].content.size());
        bool failed = false;
        EXPECT_EQ(read_all(*entry, &failed), expected[i].content);
        EXPECT_FALSE(failed);
        // read_whole fills a buffer that already has the full size. It runs after the entry was
        // streamed to its end, so it must not depend on that entry's read position.
        std::string whole(expected[i].content.size(), '\0');
        EXPECT_TRUE(reader->read_whole(i, whole));
        EXPECT_EQ(whole, expected[i].content);
    }
}

TEST_F(ZipReaderTest, RefusesEncryptedAndUnsupportedEntries) {
    ZipEntryLayout encrypted = test::zip_file("e", "secret");
    encrypted.encrypted = true;
    ZipEntryLayout method = test::zip_file("m", "data");
    method.method = ZipEntryLayout::Method::Unsupported;
    method.compressed = "data";
    // The archive as a whole still opens. Only the two entries that cannot be read are refused,
    // and the good one after them stays available.
    auto reader = open(test::build_zip({encrypted, method, test::zip_file("ok", "fine")}));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->open_entry(0));
    EXPECT_FALSE(reader->open_entry(1));
    EXPECT_TRUE(reader->open_entry(2));
}

// Each damaged entry fails on both roads: the streaming read (failing, and telling a wrong size
// apart, or yielding another length than declared) and the read of the whole entry in one call.
TEST_F(ZipReaderTest, BothReadsFailOnDamagedShortLongOrBadCrcEntries) {
    // The damage is applied to an otherwise good entry. on_size tells whether a failing streaming
    // read must blame the size, and it is compared only if that read fails.
    struct Row {
        const char* name;
        ZipEntryLayout::Method method;
        std::function<void(ZipEntryLayout&)> damage;
        bool on_size;
    };
    using Method = ZipEntryLayout::Method;
    // Bytes that do not repeat, so the cut stream ends well before the content does.
    const auto varied = [](std::size_t size) {
        std::string bytes(size, '\0');
        // The low byte goes 0, 131, 6 and so on, and the shift adds one more every 128 bytes.
        // Position 256 therefore gives 2, where position 0 gave 0, and the blocks differ.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + (i >> 7)) & 0xff);
        return bytes;
    };
    // Declares two bytes fewer than the content has: 4998 for 5000 bytes.
    const auto longer = [](ZipEntryLayout& e) {
        e.uncompressed_size = static_cast<std::uint32_t>(e.data.size() - 2);
    };
    // Declares two bytes more than the content has: 5002 for 5000 bytes.
    const auto shorter = [](ZipEntryLayout& e) {
        e.uncompressed_size = static_cast<std::uint32_t>(e.data.size() + 2);
    };
    // The sizes stay right, so the mismatch can only be noticed once the content has been read and
    // summed.
    const auto bad_crc = [](ZipEntryLayout& e) { e.crc = 0x12345678; };
    // Wrong checksums and sizes are tried with both methods, because stored bytes and a Deflate
    // stream are read differently. The last two kinds of damage replace the stream itself, once
    // with invalid bytes and once with its first 20 bytes.
    const std::vector<Row> rows = {
        {"bad_crc", Method::Deflate, bad_crc, false},
        {"bad_crc_stored", Method::Stored, bad_crc, false},
        {"damaged_deflate", Method::Deflate,
         [](ZipEntryLayout& e) { e.compressed = std::string("\xff\xff\xff\xff\xff\xff", 6); }, false},
        {"cut_deflate", Method::Deflate,
         [](ZipEntryLayout& e) { e.compressed = test::deflate_raw(e.data).substr(0, 20); }, false},
        {"longer_deflate", Method::Deflate, longer, true},
        {"shorter_deflate", Method::Deflate, shorter, true},
        {"longer_stored", Method::Stored, longer, true},
        {"shorter_stored", Method::Stored, shorter, true},
    };
    std::vector<ZipEntryLayout> entries;
    for (const Row& row : rows) {
        ZipEntryLayout e = test::zip_file(row.name, varied(5000));
        e.method = row.method;
        // Comes after the content and method are set, as the damage functions compute from e.data.
        row.damage(e);
        entries.push_back(e);
    }
    auto reader = open(test::build_zip(entries));
    ASSERT_TRUE(reader);
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto entry = reader->open_entry(i);
        // Opening still succeeds for each damaged entry, so a caller learns of the damage only by
        // reading.
        ASSERT_TRUE(entry);
        bool failed = false;
        const std::string content = read_all(*entry, &failed);
        // A Deflate stream of another length is read whole: its reader counts what came.
        EXPECT_TRUE(failed || content.size() != entry->size());
        if (failed) {
            EXPECT_EQ(entry->failed_on_size(), rows[i].on_size);
        }
        // Sized by the declared length, which for the wrong sizes is 4998 or 5002 and not the 5000
        // bytes present.
        std::string whole(entry->size(), '\0');
        EXPECT_FALSE(reader->read_whole(i, whole));
    }
}

TEST_F(ZipReaderTest, RefusesBytesThatAreNoArchive) {
    EXPECT_FALSE(open("this is not a zip archive at all, just text"));
}

// Both entries are counted and neither replaces the other. A caller that needs unique names has to
// check for them itself.
TEST_F(ZipReaderTest, KeepsDuplicateNamesForTheCallerToJudge) {
    auto reader = open(test::build_zip({test::zip_file("same", "1"), test::zip_file("same", "2")}));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->entry_count(), 2u);
}

} // namespace
} // namespace vesk

/*
 * Builds small ZIP packages in memory, writes them below a temporary Windows-style root and checks
 * what opening them yields: the mapped files and sums, or the word of the step that refused. The
 * manifest is normally computed from the same bytes that are written, so size and hash agree and a
 * refusal comes from the entries or the sums text. Table rows change a package at two points: in
 * its content map before the entries are made, or as raw entries appended afterwards. The
 * remaining tests cover the archive file itself, injected system call failures, and the count and
 * size limits at their exact edges.
 */
#include "vesk_update_package.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "support/package_builder.h"
#include "support/temp_windows_root.h"
#include "support/zip_writer.h"

namespace vesk {
namespace {

using test::PackageContent;
using test::ZipEntryLayout;

// The fault pattern "*original.zip" used below matches this file name, so the two have to change
// together.
constexpr char archive_path[] = "C:\\pkg\\original.zip";
// The version here has to agree with the one in manifest_of: an entry below "Veskara-1.5.8/" is
// refused with "archive-root". The closing slash is part of the constant, so paths are simply
// appended to it.
constexpr char root_folder[] = "Veskara-1.5.7/";

// Size and digest come from the bytes passed in, not from the file on disk. A test that wants a
// mismatch writes other bytes than it passes here.
Manifest manifest_of(const std::string& bytes) {
    Manifest m;
    m.version = "1.5.7";
    m.size = bytes.size();
    m.sha256 = test::sha256_of(bytes);
    return m;
}

class PackageChecks : public testing::Test {
protected:
    void SetUp() override { root_.make_directories("C:\\pkg"); }

    // Writes first, then opens with a manifest of the same bytes, so the size and hash checks pass
    // whatever the bytes are. Each call replaces the archive at the same path, so a test may call
    // it repeatedly.
    Result<PackageArchive> open(const std::string& bytes) {
        root_.write_file(archive_path, bytes);
        return open_archive(archive_path, manifest_of(bytes));
    }

    test::TempWindowsRoot root_;
};

TEST_F(PackageChecks, AcceptsAPackageAndMapsItsFilesAndSums) {
    PackageContent content = test::minimal_package();
    std::vector<ZipEntryLayout> entries = test::package_entries(content);
    // One directory entry for the root itself and one for a folder without files. Neither may show
    // up among the files or the sums.
    entries.insert(entries.begin(), test::zip_directory(root_folder));
    entries.push_back(test::zip_directory(std::string(root_folder) + "empty/"));
    const auto archive = open(test::build_zip(entries));
    ASSERT_TRUE(archive) << archive.error();

    // Three content files and the sums file. Keys are paths below the root folder, without
    // "Veskara-1.5.7/" in front.
    EXPECT_EQ(archive->files.size(), 4u);
    EXPECT_EQ(archive->files.at("docs/readme.txt").size, content["docs/readme.txt"].size());
    // One less than the files, because the sums file has no line for itself.
    EXPECT_EQ(archive->sums.size(), 3u);
    EXPECT_EQ(archive->sums.at("tavrix.exe"), test::sha256_of(content["tavrix.exe"]));

    const auto tree = build_package_tree(archive->reader, archive->files, archive->sums);
    ASSERT_TRUE(tree) << tree.error();
    // The folder without files is not part of the tree.
    EXPECT_EQ(tree->directories, (std::set<std::string>{"docs"}));
    // No sums line exists for this file, so its digest in the tree has to come from its own
    // content.
    EXPECT_EQ(tree->files.at("SHA256SUMS.txt").sha256, test::sha256_of(test::sums_text(content)));
    EXPECT_EQ(tree->files.at("libtavrix.dll").sha256, test::sha256_of(content["libtavrix.dll"]));
}

TEST_F(PackageChecks, ChecksTheArchiveFileAgainstTheManifestFirst) {
    const std::string zip = test::build_zip(test::package_entries(test::minimal_package()));
    // The extra byte changes both length and digest. Getting "archive-size" shows that the length
    // is compared before the hash.
    root_.write_file(archive_path, zip + "x");
    EXPECT_EQ(open_archive(archive_path, manifest_of(zip)).error(), "archive-size");

    std::string changed = zip;
    // Flipping one bit keeps the length, so the size check passes and the digest is what differs.
    changed[changed.size() / 2] ^= 1;
    Manifest m = manifest_of(zip);
    root_.write_file(archive_path, changed);
    EXPECT_EQ(open_archive(archive_path, m).error(), "archive-hash");

    // The link's target holds exactly the bytes the manifest describes, so the refusal can only
    // come from the path being a link.
    root_.write_file("C:\\pkg\\real.zip", zip);
    ASSERT_EQ(::symlink(root_.native("C:\\pkg\\real.zip").c_str(), root_.native("C:\\pkg\\link.zip").c_str()),
              0);
    EXPECT_EQ(open_archive("C:\\pkg\\link.zip", m).error(), "archive-file");
    EXPECT_EQ(open_archive("C:\\pkg\\missing.zip", m).error(), "archive-open");
    // Size and digest match here because open() derives the manifest from this same text, so the
    // check that fails is the one for the ZIP format.
    EXPECT_EQ(open("not a zip archive").error(), "archive-zip");
}

struct FaultCase {
    const char* operation;
    const char* word;
};

// Each fault hits one kind of operation on the archive, and the error has to name the step that
// was under way rather than give one general word.
TEST_F(PackageChecks, FailedSystemCallsGiveTheirStepsWord) {
    const std::string zip = test::build_zip(test::package_entries(test::minimal_package()));
    for (const FaultCase c : {FaultCase{"open", "archive-open"}, FaultCase{"attributes", "archive-stat"},
                              FaultCase{"read", "archive-read"}, FaultCase{"seek", "archive-seek"}}) {
        SCOPED_TRACE(c.operation);
        // The parts are operation, path pattern and error, as in "read|*original.zip|io".
        const std::string fault = std::string(c.operation) + "|*original.zip|io";
        ::setenv("VESKARA_TEST_FAULTS", fault.c_str(), 1);
        // The result is kept and the variable cleared before anything is asserted. A failing
        // ASSERT leaves the test body at once and would otherwise carry the fault into later tests
        // of this process.
        const auto archive = open(zip);
        ::unsetenv("VESKARA_TEST_FAULTS");
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().text(), c.word);
    }
}

// Entries for a table row: the minimal package, changed by the row.
using EntriesEdit = std::function<void(PackageContent&, std::vector<ZipEntryLayout>&)>;

// One table row. The name becomes part of the test's name, so it has to be unique in the table and
// made of letters, digits and underscores.
struct EntryCase {
    const char* name;
    // Receives the content map before the entries are built from it, and an empty list whose
    // entries are appended after them.
    EntriesEdit edit;
    const char* expected; // nullptr: accepted

    // GoogleTest finds this by argument-dependent lookup and shows the row's name in failures
    // instead of the bytes of the object.
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

std::string at_root(const std::string& path) {
    return std::string(root_folder) + path;
}

// Adds a file to the package (listed in the sums) before the entries are made.
EntriesEdit with_file(std::string path, std::string bytes = "x") {
    // Captures copies, because the row keeps the function long after the parameters are gone. An
    // existing path is overwritten.
    return [path, bytes](PackageContent& content, std::vector<ZipEntryLayout>&) { content[path] = bytes; };
}

// Adds a raw entry after the package's entries.
EntriesEdit with_entry(ZipEntryLayout entry) {
    // Such an entry has no line in the sums. Rows that expect acceptance therefore use this for
    // directory entries, which need none.
    return [entry](PackageContent&, std::vector<ZipEntryLayout>& extra) { extra.push_back(entry); };
}

// Replaces the whole sums text, so the listed files no longer have to match the package.
EntriesEdit with_sums(std::string text) {
    return
        [text](PackageContent& content, std::vector<ZipEntryLayout>&) { content["SHA256SUMS.txt"] = text; };
}

// The sums text of the minimal package, changed by f.
EntriesEdit with_sums_from(std::function<std::string(std::string)> f) {
    return [f](PackageContent& content, std::vector<ZipEntryLayout>&) {
        // The right side of the assignment is evaluated first, so sums_text sees the content
        // before the sums key is added to it. The text handed to f is thus correct for all files,
        // and whatever is wrong afterwards comes from f.
        content["SHA256SUMS.txt"] = f(test::sums_text(content));
    };
}

// Takes the entry by value and returns the changed copy, so a table row can build and alter an
// entry in one expression.
ZipEntryLayout modified(ZipEntryLayout e, const std::function<void(ZipEntryLayout&)>& f) {
    f(e);
    return e;
}

// Has to equal the line sums_text writes for this file byte for byte: digest, one space, asterisk,
// path, newline. The rows that repeat or remove the line depend on it.
const std::string readme_line = test::sha256_of("Read me.\n") + " *docs/readme.txt\n";

// Reads two digits per byte: "0aff" gives the bytes 10 and 255. A single digit left at the end is
// ignored, and empty input gives an empty string.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// A method the library reads but a package may not use (bzip2), on a small entry and on one large
// enough to be inflated ahead: refused at verification, before anything is staged.
TEST_F(PackageChecks, AnEntryOfAMethodOtherThanStoredOrDeflateIsRefused) {
    struct Row {
        const char* path;
        std::string data;
        // Has to decompress to exactly the data above it, so that the method is the one thing
        // wrong with the entry.
        const char* bzip2_hex; // the data compressed
    };
    const Row rows[] = {
        {"docs/readme.txt", "Read me.\n",
         "425a6839314159265359b18c0fd3000001d30000104001100026022000310c0821a68da99d1a8078bb9229c284858c607e9"
         "8"},
        {"big.bin", std::string(70000, 'a'),
         "425a6839314159265359c5da2f620000890180a00000010008200030cc0529a6443628878bb9229c284862ed17b100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        PackageContent content = test::minimal_package();
        // Replaces the readme in the first row and adds a file in the second. Setting it before
        // the entries are made gives it a matching line in the sums.
        content[row.path] = row.data;
        std::vector<ZipEntryLayout> entries = test::package_entries(content);
        for (ZipEntryLayout& entry : entries) {
            if (entry.name == at_root(row.path)) {
                entry.method = ZipEntryLayout::Method::Bzip2;
                // Supplies the finished bzip2 stream as the entry's payload, while name and data
                // stay as they were.
                entry.compressed = from_hex(row.bzip2_hex);
            }
        }
        const auto archive = open(test::build_zip(entries));
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().text(), "archive-entry");
    }
}

// Joins the fixture's temporary root and open() with the row parameter.
class EntryChecks : public PackageChecks, public testing::WithParamInterface<EntryCase> {};

TEST_P(EntryChecks, RefusesTheFirstBadEntryWithItsWord) {
    const EntryCase& c = GetParam();
    PackageContent content = test::minimal_package();
    std::vector<ZipEntryLayout> extra;
    // The edit has to run before package_entries, or changes to the content would not reach the
    // archive. The extra entries follow the regular ones, so in a clash they are the later of the
    // two.
    c.edit(content, extra);
    std::vector<ZipEntryLayout> entries = test::package_entries(content);
    entries.insert(entries.end(), extra.begin(), extra.end());
    const auto archive = open(test::build_zip(entries));
    if (c.expected == nullptr) {
        EXPECT_TRUE(archive) << archive.error();
    } else {
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error().text(), c.expected);
    }
}

// Entry checks come before the sums are judged: a raw entry such as "e" is missing from the sums
// too, yet its row expects "archive-entry" and not "package-incomplete". Sizes are in bytes, with
// 512 MiB being 536870912, so 536870913 is one too many. The name with a NUL byte is built with an
// explicit length of 3, since a plain literal would end at "a". In the Unix directory row, 040755
// shifted by 16 puts the mode into the upper half of the attributes, where Unix hosts keep it.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryChecks,
    testing::Values(EntryCase{"encrypted_entry",
                              with_entry(modified(test::zip_file(at_root("e"), "x"),
                                                  [](auto& e) { e.encrypted = true; })),
                              "archive-entry"},
                    EntryCase{"unsupported_method",
                              with_entry(modified(test::zip_file(at_root("m"), "x"),
                                                  [](auto& e) {
                                                      e.method = ZipEntryLayout::Method::Unsupported;
                                                      // The method is what gets refused, so this one byte
                                                      // is just filler.
                                                      e.compressed = "x";
                                                  })),
                              "archive-entry"},
                    EntryCase{"dot_dot_in_name", with_entry(test::zip_file(at_root("a/../b"), "x")),
                              "archive-path"},
                    EntryCase{"absolute_name", with_entry(test::zip_file("/etc/passwd", "x")),
                              "archive-path"},
                    EntryCase{"backslash_in_name", with_entry(test::zip_file(at_root("a\\b"), "x")),
                              "archive-path"},
                    EntryCase{"device_name", with_entry(test::zip_file(at_root("docs/con.txt"), "x")),
                              "archive-device"},
                    EntryCase{"unicode_path_field_naming_another_file",
                              with_entry(modified(test::zip_file(at_root("a.txt"), "x"),
                                                  [](auto& e) { e.unicode_path = at_root("b.txt"); })),
                              "archive-encoding"},
                    EntryCase{"name_with_nul_byte",
                              with_entry(test::zip_file(at_root(std::string("a\0b", 3)), "x")),
                              "archive-encoding"},
                    EntryCase{"names_differing_in_case", with_file("docs/README.TXT"), "archive-collision"},
                    EntryCase{"same_name_twice", with_entry(test::zip_file(at_root("tavrix.exe"), "x")),
                              "archive-collision"},
                    EntryCase{"file_and_directory_entry",
                              with_entry(test::zip_directory(at_root("docs/readme.txt/"))),
                              "archive-collision"},
                    EntryCase{"file_named_like_a_deeper_folder", with_file("docs/readme.txt/a"),
                              "archive-collision"},
                    EntryCase{"file_named_like_a_folder_in_other_case", with_file("DOCS"),
                              "archive-collision"},
                    EntryCase{"unix_symbolic_link",
                              with_entry(test::zip_symlink(at_root("link"), "tavrix.exe")), "archive-link"},
                    EntryCase{"unix_directory_mode_on_file",
                              with_entry(modified(test::zip_file(at_root("f"), "x"),
                                                  [](auto& e) { e.external_attributes = 040755u << 16; })),
                              "archive-link"},
                    EntryCase{
                        "dos_directory_attribute_without_slash",
                        with_entry(modified(test::zip_file(at_root("d"), ""),
                                            [](auto& e) {
                                                // Host system 0 means MS-DOS attributes, where 0x10
                                                // in the low byte marks a directory. The name has no
                                                // closing slash and so says file, and this
                                                // contradiction is refused.
                                                e.host_system = 0;
                                                e.external_attributes = 0x10;
                                            })),
                        "archive-link"},
                    EntryCase{"other_host_system_not_judged",
                              with_entry(modified(test::zip_directory(at_root("ntfs/")),
                                                  [](auto& e) { e.host_system = 10; })),
                              nullptr},
                    EntryCase{"entry_outside_root", with_entry(test::zip_file("other/y", "x")),
                              "archive-root"},
                    EntryCase{"root_in_other_case", with_entry(test::zip_file("veskara-1.5.7/x", "x")),
                              "archive-root"},
                    EntryCase{"root_of_other_version", with_entry(test::zip_file("Veskara-1.5.8/x", "x")),
                              "archive-root"},
                    EntryCase{"root_name_as_file", with_entry(test::zip_file("Veskara-1.5.7", "x")),
                              "archive-root"},
                    EntryCase{"root_directory_entry_accepted", with_entry(test::zip_directory(root_folder)),
                              nullptr},
                    EntryCase{
                        "root_directory_with_size",
                        with_entry(modified(test::zip_directory(root_folder),
                                            [](auto& e) { e.uncompressed_size = 1; })),
                        "archive-directory"},
                    EntryCase{"directory_with_size",
                              with_entry(modified(test::zip_directory(at_root("d/")),
                                                  [](auto& e) { e.uncompressed_size = 5; })),
                              "archive-directory"},
                    EntryCase{"file_above_512_mib",
                              with_entry(modified(test::zip_file(at_root("big"), "x"),
                                                  [](auto& e) { e.uncompressed_size = 536870913; })),
                              "archive-size"},
                    EntryCase{"files_above_2_gib_together",
                              [](PackageContent&, std::vector<ZipEntryLayout>& extra) {
                                  // Each file is exactly at the 512 MiB limit and passes alone.
                                  // Four of them make 2147483648 bytes, exactly 2 GiB, and the
                                  // minimal package's own files push the sum over it.
                                  for (int i = 0; i < 4; ++i) {
                                      extra.push_back(
                                          modified(test::zip_file(at_root("big" + std::to_string(i)), "x"),
                                                   [](auto& e) { e.uncompressed_size = 536870912; }));
                                  }
                              },
                              "archive-size"},
                    EntryCase{"host_only_in_subfolder",
                              [](PackageContent& content, std::vector<ZipEntryLayout>&) {
                                  // The file is moved, not dropped, which shows that the full path
                                  // below the root has to match and a matching last part is not
                                  // enough.
                                  content["bin/tavrix.exe"] = content["tavrix.exe"];
                                  content.erase("tavrix.exe");
                              },
                              "archive-required"},
                    EntryCase{"host_in_other_case",
                              [](PackageContent& content, std::vector<ZipEntryLayout>&) {
                                  content["Tavrix.exe"] = content["tavrix.exe"];
                                  // With both spellings present the row would end in
                                  // "archive-collision" before the required file is looked for.
                                  content.erase("tavrix.exe");
                              },
                              "archive-required"},
                    EntryCase{"sums_with_byte_order_marks_and_crlf", with_sums_from([](std::string text) {
                                  // Two byte order marks in a row, not just one. Each newline
                                  // below becomes CR LF LF, so the text also gains CRLF line ends
                                  // and a blank line after each entry.
                                  std::string out = "\xEF\xBB\xBF\xEF\xBB\xBF";
                                  for (const char c : text)
                                      out += c == '\n' ? std::string("\r\n\n") : std::string(1, c);
                                  return out;
                              }),
                              nullptr},
                    EntryCase{"sums_last_line_without_end", with_sums_from([](std::string text) {
                                  // Drops the final newline, so the last entry ends at the end of
                                  // the text and still has to be read.
                                  return text.substr(0, text.size() - 1);
                              }),
                              nullptr},
                    EntryCase{"sums_two_spaces_before_asterisk", with_sums_from([](std::string text) {
                                  // Affects the first line only: its one space before the asterisk
                                  // becomes two, and exactly one is accepted.
                                  return text.replace(text.find(" *"), 2, "  *");
                              }),
                              "package-sums"},
                    EntryCase{"sums_without_separator",
                              with_sums_from([](std::string text) { return text + "no separator here\n"; }),
                              "package-sums"},
                    EntryCase{"sums_upper_case_digest", with_sums_from([](std::string text) {
                                  // A line starts with its digest, so the search meets digest
                                  // letters before the path. One letter changes case, for example
                                  // 'c' to 'C', and the value of the digest stays the same.
                                  const std::size_t at = text.find_first_of("abcdef");
                                  text[at] = static_cast<char>(text[at] - 'a' + 'A');
                                  return text;
                              }),
                              "package-sums"},
                    EntryCase{"sums_bad_path", with_sums_from([](std::string text) {
                                  // Sixty-four times 'a' is a well-formed digest, so the path is
                                  // what gets judged. It gives the same word as a bad entry name
                                  // in the archive.
                                  return text + std::string(64, 'a') + " *../x\n";
                              }),
                              "archive-path"},
                    EntryCase{"sums_lists_itself", with_sums_from([](std::string text) {
                                  // The sums file does exist in the package, so this line is
                                  // refused for naming the sums file itself and not for naming an
                                  // unknown one.
                                  return text + std::string(64, 'a') + " *SHA256SUMS.txt\n";
                              }),
                              "package-sums"},
                    EntryCase{"sums_lists_a_folder", with_sums_from([](std::string text) {
                                  return text + std::string(64, 'a') + " *docs/\n";
                              }),
                              "package-sums"},
                    EntryCase{"sums_lists_unknown_file", with_sums_from([](std::string text) {
                                  return text + std::string(64, 'a') + " *missing.txt\n";
                              }),
                              "package-sums"},
                    EntryCase{"sums_lists_a_file_twice",
                              with_sums_from([](std::string text) { return text + readme_line; }),
                              "package-sums"},
                    EntryCase{"sums_lists_a_file_twice_in_other_case", with_sums_from([](std::string text) {
                                  // The digest is the file's true one and the folder's case is the
                                  // one difference, so the path has to be the reason for the
                                  // refusal.
                                  return text + test::sha256_of("Read me.\n") + " *DOCS/readme.txt\n";
                              }),
                              "package-sums"},
                    EntryCase{"sums_invalid_utf8",
                              with_sums_from([](std::string text) { return text + "\xff\n"; }),
                              "package-sums"},
                    EntryCase{"sums_leaves_a_file_out", with_sums_from([](std::string text) {
                                  // Removes the line with its newline. If it were not found,
                                  // replace would throw, so the row cannot pass on an unchanged
                                  // text.
                                  return text.replace(text.find(readme_line), readme_line.size(), "");
                              }),
                              "package-incomplete"},
                    EntryCase{"sums_of_1048577_bytes", with_sums(std::string(1048577, '\n')),
                              "package-sums-size"},
                    EntryCase{"sums_of_1048576_bytes_read", with_sums_from([](std::string text) {
                                  // Pads with blank lines to exactly 1048576 bytes, the largest
                                  // size accepted; the row before has one byte more. The text has
                                  // to be shorter than that, or the subtraction would wrap around.
                                  return text + std::string(1048576 - text.size(), '\n');
                              }),
                              nullptr}),
    [](const testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(PackageChecks, CountsEntriesFromOneTo4096) {
    PackageContent content = test::minimal_package();
    // The map's size ends the loop, not i. Starting from three files, it adds "f/0" to "f/4091",
    // which is 4092 more.
    for (int i = 0; content.size() < 4095; ++i)
        content["f/" + std::to_string(i)] = "";
    // 4095 files, their folder implied, and the sums file: 4096 entries.
    auto at_limit = test::package_entries(content);
    // The test has meaning only at exactly this count, so it stops here if the builder yields
    // another number.
    ASSERT_EQ(at_limit.size(), 4096u);
    EXPECT_TRUE(open(test::build_zip(at_limit)));

    auto above = at_limit;
    // Entry 4097 is a directory, which shows that directories count toward the limit as files do.
    above.push_back(test::zip_directory(at_root("extra/")));
    EXPECT_EQ(open(test::build_zip(above)).error(), "archive-count");
    // An archive without entries gets the same word as one with too many.
    EXPECT_EQ(open(test::build_zip({})).error(), "archive-count");
}

TEST_F(PackageChecks, RefusesASumsFileWhoseCrcIsWrong) {
    PackageContent content = test::minimal_package();
    // The text itself is correct, so the stored checksum changed below is the one fault.
    content["SHA256SUMS.txt"] = test::sums_text(content);
    std::vector<ZipEntryLayout> entries = test::package_entries(content);
    for (ZipEntryLayout& e : entries) {
        // The manifest is computed from the finished archive, so the hash check passes. The wrong
        // checksum is noticed because the sums file is already read while opening.
        if (e.name == at_root("SHA256SUMS.txt"))
            e.crc = 1;
    }
    EXPECT_EQ(open(test::build_zip(entries)).error(), "package-sums");
}

TEST_F(PackageChecks, FilesOfExactly2GibTogetherPassTheEntryChecks) {
    // Declared sizes only: the entry checks read no content.
    std::vector<ZipEntryLayout> entries = test::package_entries(test::minimal_package());
    // Sums the real sizes of the package's own entries, which count toward the 2 GiB as well.
    std::uint64_t total = 0;
    for (const ZipEntryLayout& e : entries)
        total += e.data.size();
    // Three files at the 512 MiB limit take 1.5 GiB and leave 536870912 bytes for the package's
    // own files and the last one.
    for (int i = 0; i < 3; ++i) {
        entries.push_back(modified(test::zip_file(at_root("big" + std::to_string(i)), "x"),
                                   [](auto& e) { e.uncompressed_size = 536870912; }));
    }
    // Fills up the rest exactly. If the package's files had 1000 bytes together, this would be
    // 536869912, which also stays below the limit for one file.
    const auto last = static_cast<std::uint32_t>(536870912 - total);
    entries.push_back(
        modified(test::zip_file(at_root("last"), "x"), [last](auto& e) { e.uncompressed_size = last; }));
    const std::string bytes = test::build_zip(entries);
    root_.write_file(archive_path, bytes);
    // The reader and the entry checks are called directly. open_archive would go on to the sums,
    // which have no lines for the added files.
    const int fd = ::open(root_.native(archive_path).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        // The inner block ends the reader's life before the descriptor it was given is closed. The
        // test opened that descriptor and closes it itself.
        const auto reader = ZipReader::open(fd, bytes.size());
        ASSERT_TRUE(reader);
        const auto files = validate_archive_entries(*reader, root_folder);
        ASSERT_TRUE(files) << files.error();
        EXPECT_EQ(files->at("last").size, last);
    }
    ::close(fd);
}

} // namespace
} // namespace vesk

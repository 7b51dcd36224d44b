/*
 * Covers an expected tree of files and directories through its whole life: checking its limits and
 * paths, storing it as JSON, deriving the installed form, comparing it with a disk, copying it
 * into a candidate directory and caching it for a transaction. Most trees on the disk and cache
 * side come from one builder that works out sizes, hashes and parent directories from plain
 * content. Tables of cases start from a valid state and apply one change, so the error word
 * received belongs to that change. System call failures are injected through the environment
 * variable VESKARA_TEST_FAULTS, which has to be set after the preparation and cleared before later
 * steps, because the whole process shares it.
 */
#include "vesk_update_tree.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/security.h"
#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/transaction_fixture.h"
#include "vesk_update_json.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using P = Phase;

// A SHA-256 digest in hex has 64 digits, so this one passes the format check wherever no file
// content is compared. The digits are lower case, and the row that turns a single one into upper
// case is refused.
const std::string digest_a(64, 'a');

// Derives the tree that the content should produce. Each slash in a path ends one ancestor, so
// "docs/deep/b.txt" adds "docs" and "docs/deep", and the set drops repeats. A directory without
// files cannot be found this way and has to be passed in extra_dirs.
ExpectedTree tree_of(const test::PackageContent& content, std::set<std::string> extra_dirs = {}) {
    ExpectedTree tree;
    for (const auto& [path, bytes] : content) {
        tree.files[path] = TreeFile{bytes.size(), test::sha256_of(bytes)};
        for (std::size_t s = path.find('/'); s != std::string::npos; s = path.find('/', s + 1)) {
            tree.directories.insert(path.substr(0, s));
        }
    }
    // merge moves nodes out of its argument, which is harmless here because extra_dirs was taken
    // by value. Names already present stay behind in it.
    tree.directories.merge(extra_dirs);
    return tree;
}

// One row of the validation table. The edit receives a tree that is valid before the change, and
// PrintTo makes a failure show the row's name instead of the raw bytes of the struct.
struct TreeCase {
    const char* name;
    std::function<void(ExpectedTree&)> edit;
    const char* expected; // nullptr: valid

    friend void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }
};

class ValidateTree : public testing::TestWithParam<TreeCase> {};

// The base tree holds two files of 10 bytes and the directory "docs", three entries in all. The
// rows about counts and totals build on these numbers, so changing the base shifts their limits.
TEST_P(ValidateTree, AppliesTheLimitsAndPathRules) {
    ExpectedTree tree;
    tree.files["tavrix.exe"] = {10, digest_a};
    tree.files["docs/a.txt"] = {10, digest_a};
    tree.directories = {"docs"};
    GetParam().edit(tree);
    const auto valid = validate_expected_tree(tree);
    if (GetParam().expected == nullptr) {
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(valid) << valid.error();
    } else {
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().text(), GetParam().expected);
    }
}

// Counts files and directories together, as the limit does: from the three base entries, 4096 is
// reached by adding 4093 files. They are empty and lie below the listed "docs", so neither a size
// limit nor the parent rule interferes.
void fill_to(ExpectedTree& tree, std::size_t entries) {
    for (int i = 0; tree.files.size() + tree.directories.size() < entries; ++i) {
        tree.files["docs/f" + std::to_string(i)] = {0, digest_a};
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ValidateTree,
    testing::Values(TreeCase{"valid", [](ExpectedTree&) {}, nullptr},
                    TreeCase{"4096_entries", [](ExpectedTree& t) { fill_to(t, 4096); }, nullptr},
                    TreeCase{"4097_entries",
                             [](ExpectedTree& t) {
                                 // The bad path below brings the tree to 4098 entries, still above
                                 // the limit of 4096.
                                 fill_to(t, 4097);
                                 t.files["../bad"] = {0, "x"}; // the count is checked before any path
                             },
                             "tree-count"},
                    TreeCase{"parent_not_listed",
                             [](ExpectedTree& t) {
                                 // The directory "a" is not in the list of directories. A file
                                 // does not imply its parent; each one must be listed.
                                 t.files["a/b"] = {1, digest_a};
                             },
                             "tree-parent"},
                    TreeCase{"file_beside_directory_in_other_case",
                             [](ExpectedTree& t) {
                                 // "DOCS" and the directory "docs" are different keys in the tree
                                 // but the same name on Windows, where case is ignored.
                                 t.files["DOCS"] = {1, digest_a};
                             },
                             "tree-path"},
                    TreeCase{"dot_dot",
                             [](ExpectedTree& t) {
                                 // The path would resolve to a plain "x", yet it is refused as
                                 // written rather than normalized.
                                 t.files["docs/../x"] = {1, digest_a};
                             },
                             "tree-path"},
                    TreeCase{"device_name",
                             [](ExpectedTree& t) {
                                 // Windows reserves this name for the console device, in lower
                                 // case too.
                                 t.files["con"] = {1, digest_a};
                             },
                             "tree-path"},
                    TreeCase{"directory_with_trailing_slash",
                             [](ExpectedTree& t) { t.directories.insert("e/"); }, "tree-path"},
                    TreeCase{"file_of_512_mib",
                             [](ExpectedTree& t) {
                                 // 512 * 1024 * 1024 is 536870912, so the limit for one file is
                                 // inclusive.
                                 t.files["big"] = {536870912, digest_a};
                             },
                             nullptr},
                    TreeCase{"file_above_512_mib",
                             [](ExpectedTree& t) {
                                 // One byte above the limit for a single file.
                                 t.files["big"] = {536870913, digest_a};
                             },
                             "tree-inventory"},
                    TreeCase{"total_above_2_gib",
                             [](ExpectedTree& t) {
                                 // Four files of 512 MiB make exactly 2 GiB, and the 20 bytes of
                                 // the base files push the total over it. No single file breaks
                                 // its own limit, so the total is what is refused.
                                 for (int i = 0; i < 4; ++i)
                                     t.files["big" + std::to_string(i)] = {536870912, digest_a};
                             },
                             "tree-inventory"},
                    TreeCase{"total_overflowing",
                             [](ExpectedTree& t) {
                                 // Added to the 20 bytes of the base files, this size would wrap
                                 // around 64 bits to 19 and look small. The overflow has its own
                                 // word, distinct from the one for a file that is merely too
                                 // large.
                                 t.files["zz"] = {UINT64_MAX, digest_a};
                             },
                             "tree-size"},
                    TreeCase{"upper_case_digest",
                             [](ExpectedTree& t) { t.files["tavrix.exe"].sha256[3] = 'A'; },
                             "tree-inventory"}),
    [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// The compact form stores each file as a pair of size and digest under its path. Reading must give
// back an equal tree and must refuse whatever does not fit the form.
TEST(TreeJson, WritesCompactlyAndReadsStrictly) {
    ExpectedTree tree;
    tree.files["b/c"] = {7, digest_a};
    // Inserted after "b/c" but written before it: the output follows the sorted paths, so equal
    // trees give equal text.
    tree.files["a"] = {0, digest_a};
    tree.directories = {"b"};
    const Json json = expected_tree_json(tree);
    EXPECT_EQ(write_json(json), R"({"files":{"a":[0,")" + digest_a + R"("],"b/c":[7,")" + digest_a +
                                    R"("]},"directories":["b"]})");
    EXPECT_EQ(*expected_tree_from_json(json), tree);
    // The two members may also come as a bare array, files first and directories second, and give
    // the same tree.
    EXPECT_EQ(*expected_tree_from_json(Json::array({json["files"], json["directories"]})), tree);
    Json extra = json;
    // An unknown member is an error, not something to skip.
    extra["more"] = 1;
    EXPECT_EQ(expected_tree_from_json(extra).error(), "tree-cache-format");
    Json bad_value = json;
    // Sizes are unsigned in the tree, so a negative number must be refused and not converted into
    // a huge one.
    bad_value["files"]["a"] = Json::array({-1, digest_a});
    EXPECT_EQ(expected_tree_from_json(bad_value).error(), "tree-cache-format");
}

// Installing changes two things in a package tree: the key of the host file, and the entry of the
// sums file, whose text contains that key.
TEST(InstalledTree, RenamesTheHostAndRegeneratesTheSums) {
    ExpectedTree package = tree_of({{"tavrix.exe", "host"}, {"libtavrix.dll", "core"}});
    package.files["SHA256SUMS.txt"] = {1, digest_a};
    // The size 1 and the dummy digest set above cannot match any real sums text here, so the later
    // comparison shows that the entry was computed anew.
    const auto installed = expected_tree_with_launcher(package, "host.exe");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_FALSE(installed->files.count("tavrix.exe"));
    EXPECT_EQ(installed->files.at("host.exe"), package.files.at("tavrix.exe"));
    const std::string sums = format_sums_text(*installed);
    // The lines follow the sorted names, and the sums file is left out of its own list. Without
    // that exclusion its hash would depend on itself.
    EXPECT_EQ(sums, test::sha256_of("host") + " *host.exe\n" + test::sha256_of("core") + " *libtavrix.dll\n");
    EXPECT_EQ(installed->files.at("SHA256SUMS.txt"), (TreeFile{sums.size(), test::sha256_of(sums)}));

    // Under its own name the host keeps its place; only the sums are regenerated.
    const auto same = expected_tree_with_launcher(package, "tavrix.exe");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->files.at("tavrix.exe"), package.files.at("tavrix.exe"));
    // The launcher must be a single usable file name: a path with either kind of slash, a device
    // name and an empty string are all refused.
    for (const char* bad : {"bin/host.exe", "con.exe", "", "a\\b.exe"}) {
        EXPECT_EQ(expected_tree_with_launcher(package, bad).error(), "tree-launcher") << bad;
    }
    ExpectedTree taken = package;
    // The new name already belongs to another file, which the rename would overwrite.
    taken.files["host.exe"] = {1, digest_a};
    EXPECT_EQ(expected_tree_with_launcher(taken, "host.exe").error(), "tree-launcher");
    // Here "other.exe" is free, so the refusal comes from the missing host entry.
    taken.files.erase("tavrix.exe");
    EXPECT_EQ(expected_tree_with_launcher(taken, "other.exe").error(), "tree-launcher");
}

// A tree on disk below C:\t\root, made by root with modes 0755 and 0644.
class VerifyTree : public testing::Test {
protected:
    // Writing the files creates their parent directories along the way. "empty" holds no file, so
    // it has to be made separately to match the extra directory in tree_.
    void SetUp() override {
        root_.make_directories(path_);
        for (const auto& [path, bytes] : content_)
            write(path, bytes);
        root_.make_directories(path_ + "\\empty");
    }

public:
    // Public, like native(), because the lambdas in the table of disk changes call it from outside
    // the class. It creates missing parents and replaces the content of an existing file.
    void write(const std::string& relative, const std::string& bytes) {
        const fs::path native = root_.native(join_tree_path(path_, relative));
        fs::create_directories(native.parent_path());
        test::write_file(native, bytes);
    }
    // An empty relative path stands for the root of the tree itself, which the last row of the
    // table relies on when it renames the root.
    std::string native(const std::string& relative) const {
        return root_.native(join_tree_path(path_, relative));
    }

protected:
    Result<void> verify() const { return verify_tree(path_, tree_); }

    test::TempWindowsRoot root_;
    const std::string path_ = "C:\\t\\root";
    const test::PackageContent content_ = {
        {"tavrix.exe", "host"}, {"docs/a.txt", "alpha"}, {"docs/deep/b.txt", "beta"}};
    // Must stay below content_: members are initialized in the order of declaration, and this one
    // is built from it.
    const ExpectedTree tree_ = tree_of(content_, {"empty"});
};

TEST_F(VerifyTree, AcceptsExactlyTheTree) {
    EXPECT_TRUE(verify());
}

// The change runs on the fixture after SetUp has written a matching tree, so it is the only
// difference on disk.
struct DiskCase {
    const char* name;
    std::function<void(VerifyTree&)> change;
    const char* expected;

    friend void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }
};

// VerifyTree already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class VerifyTreeChanges : public VerifyTree, public testing::WithParamInterface<DiskCase> {};

TEST_P(VerifyTreeChanges, RefusesAnyDifference) {
    GetParam().change(*this);
    const auto verified = verify();
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().text(), GetParam().expected);
}

// Names must match in exact case, and coverage works both ways: extra and missing entries get the
// same word. "alpha!" has six bytes instead of five and is caught by size, while "alphA" keeps the
// five bytes and is caught only by its hash.
INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyTreeChanges,
    testing::Values(
        DiskCase{"extra_empty_directory", [](VerifyTree& t) { fs::create_directory(t.native("docs/new")); },
                 "tree-coverage"},
        DiskCase{"listed_directory_missing", [](VerifyTree& t) { fs::remove(t.native("empty")); },
                 "tree-coverage"},
        DiskCase{"extra_file", [](VerifyTree& t) { t.write("docs/c.txt", "x"); }, "tree-coverage"},
        DiskCase{"file_missing", [](VerifyTree& t) { fs::remove(t.native("docs/a.txt")); }, "tree-coverage"},
        DiskCase{"name_in_other_case",
                 [](VerifyTree& t) { fs::rename(t.native("docs/a.txt"), t.native("docs/A.txt")); },
                 "tree-coverage"},
        DiskCase{"file_one_byte_longer", [](VerifyTree& t) { t.write("docs/a.txt", "alpha!"); }, "tree-size"},
        DiskCase{"same_size_other_content", [](VerifyTree& t) { t.write("docs/a.txt", "alphA"); },
                 "tree-hash"},
        DiskCase{"file_link",
                 [](VerifyTree& t) { fs::create_symlink(t.native("tavrix.exe"), t.native("docs/link")); },
                 "tree-link"},
        DiskCase{"file_replaced_by_link",
                 [](VerifyTree& t) {
                     // The path is still listed and the link leads to a readable file, but a link
                     // is refused before its target's size or content counts.
                     fs::remove(t.native("docs/deep/b.txt"));
                     fs::create_symlink(t.native("tavrix.exe"), t.native("docs/deep/b.txt"));
                 },
                 "tree-link"},
        DiskCase{"directory_replaced_by_link",
                 [](VerifyTree& t) {
                     // The directory is empty, so a plain remove is enough, and it frees the name
                     // for the link.
                     fs::remove(t.native("empty"));
                     fs::create_directory_symlink(t.native("docs"), t.native("empty"));
                 },
                 "tree-link"},
        DiskCase{"file_writable_by_users",
                 [](VerifyTree& t) { ::chmod(t.native("docs/a.txt").c_str(), 0666); }, "tree-permissions"},
        DiskCase{"directory_writable_by_users",
                 [](VerifyTree& t) { ::chmod(t.native("docs").c_str(), 0777); }, "tree-permissions"},
        DiskCase{"root_replaced_by_link",
                 [](VerifyTree& t) {
                     // The rename has to come first to free the name. Seen through the link the
                     // tree is unchanged, but the root is judged with its ancestors and so gives a
                     // different word from a link inside the tree.
                     fs::rename(t.native(""), t.native("") + "-real");
                     fs::create_directory_symlink(t.native("") + "-real", t.native(""));
                 },
                 "workspace-ancestor-link"}),
    [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

// A fault names an operation, a path pattern and an error. The tree on disk is correct throughout,
// so each word comes from the step that was made to fail.
TEST_F(VerifyTree, FailedSystemCallsGiveTheirStepsWord) {
    struct Fault {
        const char* fault;
        const char* word;
    };
    for (const Fault c :
         {Fault{"open-directory|*\\docs|io", "tree-directory"}, Fault{"list|*\\docs|io", "tree-list"},
          Fault{"attributes|*\\docs\\a.txt|io", "tree-stat"},
          Fault{"open|*\\docs\\a.txt|access-denied", "tree-file"},
          Fault{"read|*\\docs\\a.txt|io", "tree-read"}}) {
        SCOPED_TRACE(c.fault);
        ::setenv("VESKARA_TEST_FAULTS", c.fault, 1);
        const auto verified = verify();
        ::unsetenv("VESKARA_TEST_FAULTS");
        // The fault is already cleared at this point. A failing ASSERT returns from the test at
        // once and would otherwise leave it active for the tests that follow.
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().text(), c.word);
    }
}

TEST_F(VerifyTree, CopiesACandidateAndOpensItToReaders) {
    test::PackageContent package = content_;
    package["SHA256SUMS.txt"] = test::sums_text(content_);
    // The sums file must exist on disk as well as in the tree, or the check of the staged package
    // would end in tree-coverage.
    write("SHA256SUMS.txt", package["SHA256SUMS.txt"]);
    const ExpectedTree package_tree = tree_of(package, {"empty"});
    ASSERT_TRUE(verify_tree(path_, package_tree));

    auto candidate = create_or_open_private_directory("C:\\t\\candidate");
    ASSERT_TRUE(candidate) << candidate.error();
    // The copy returns the tree it installed, with the host under its new name. That tree, not
    // package_tree, describes the candidate from here on.
    const auto installed = copy_candidate_tree(path_, package_tree, candidate->path(), "host.exe");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, *expected_tree_with_launcher(package_tree, "host.exe"));
    const std::string candidate_native = root_.native(candidate->path());
    EXPECT_EQ(test::read_file(candidate_native + "/host.exe"), "host");
    // The staged sums still name tavrix.exe, so the candidate must contain the regenerated text
    // and not a copy of the file.
    EXPECT_EQ(test::read_file(candidate_native + "/SHA256SUMS.txt"), format_sums_text(*installed));
    EXPECT_TRUE(fs::is_directory(candidate_native + "/empty"));

    // Taken before the candidate is moved into the next call, after which it must not be asked for
    // its path.
    const std::string path = candidate->path();
    const auto readable = make_tree_readable(std::move(*candidate), *installed);
    ASSERT_TRUE(readable) << readable.error();
    EXPECT_EQ(*readable, path);
    // Both a nested file and the candidate root are checked, since the access has to be opened at
    // every level for readers to reach the file.
    struct stat st {};
    ASSERT_EQ(::stat((candidate_native + "/docs/deep/b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(candidate_native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(VerifyTree, CandidateCopyStopsAtAChangedStagedFile) {
    auto candidate = create_or_open_private_directory("C:\\t\\candidate");
    ASSERT_TRUE(candidate);
    // Same length as before, so the size still matches and the hash of the bytes is what stops the
    // copy.
    write("docs/a.txt", "alphA");
    EXPECT_EQ(copy_candidate_tree(path_, tree_, candidate->path(), "tavrix.exe").error(), "tree-hash");
    write("docs/a.txt", "alpha");
    // create_directory accepts a directory that already exists, so "docs" is present whatever the
    // first attempt left behind. The copy insists on creating its directories itself and does not
    // reuse one.
    fs::create_directory(root_.native(candidate->path() + "\\docs"));
    EXPECT_EQ(copy_candidate_tree(path_, tree_, candidate->path(), "tavrix.exe").error(),
              "candidate-directory");
}

TEST_F(VerifyTree, CandidateCopyGivesTheWordOfTheFailedWrite) {
    struct Fault {
        const char* fault;
        const char* word;
    };
    int run = 0;
    // The patterns contain "candidate", so the faults hit the copy being written and not the
    // staged file of the same name below C:\t\root.
    for (const Fault c : {Fault{"open|*\\candidate*\\docs\\a.txt|access-denied", "candidate-create"},
                          Fault{"write|*\\candidate*\\docs\\a.txt|io", "candidate-write"},
                          Fault{"flush|*\\candidate*\\docs\\a.txt|io", "candidate-write"},
                          // The flush of the folder that holds it is a write of the same step.
                          Fault{"flush-folder|*\\candidate*\\docs|io", "candidate-write"}}) {
        SCOPED_TRACE(c.fault);
        // A new directory for each round, because a copy into one that already has "docs" would
        // fail with candidate-directory before reaching the fault.
        auto candidate = create_or_open_private_directory("C:\\t\\candidate" + std::to_string(++run));
        ASSERT_TRUE(candidate);
        ::setenv("VESKARA_TEST_FAULTS", c.fault, 1);
        const auto copied = copy_candidate_tree(path_, tree_, candidate->path(), "tavrix.exe");
        ::unsetenv("VESKARA_TEST_FAULTS");
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().text(), c.word);
    }
}

TEST_F(VerifyTree, MakingACandidateReadableGivesTheWordOfAFailedAclChange) {
    int run = 0;
    // A file, a directory inside the tree and the candidate root each fail once, and all give the
    // same word. The third pattern depends on the counter reaching 3 in the third round.
    for (const char* fault : {"set-security|*\\candidate*\\docs\\a.txt|access-denied",
                              "set-security|*\\candidate*\\docs|access-denied",
                              "set-security|*\\candidate_3|access-denied"}) { // the third root itself
        SCOPED_TRACE(fault);
        auto candidate = create_or_open_private_directory("C:\\t\\candidate_" + std::to_string(++run));
        ASSERT_TRUE(candidate);
        // The copy finishes before the fault is set, so only the change of access can fail.
        const auto installed = copy_candidate_tree(path_, tree_, candidate->path(), "tavrix.exe");
        ASSERT_TRUE(installed) << installed.error();
        ::setenv("VESKARA_TEST_FAULTS", fault, 1);
        const auto readable = make_tree_readable(std::move(*candidate), *installed);
        ::unsetenv("VESKARA_TEST_FAULTS");
        ASSERT_FALSE(readable);
        EXPECT_EQ(readable.error().text(), "candidate-acl");
    }
}

class PackageTreeCache : public test::TransactionTest {
protected:
    const ExpectedTree tree_ = tree_of({{"host.exe", "h"}, {"lib/core.dll", "c"}});
};

// The first call in the right phase creates the cache. Later calls compare with it and never
// rewrite it.
TEST_F(PackageTreeCache, IsWrittenOnceAndThenOnlyConfirmed) {
    const Transaction t = lock();
    advance(t, {P::Prepared, P::Quiescing, P::BackingUp});
    // Backing up is still too early; the cache may be written once activation has begun.
    EXPECT_EQ(cache_package_tree(t, tree_).error(), "journal-operation-phase");
    advance(t, {P::Activating});
    ASSERT_TRUE(cache_package_tree(t, tree_));
    const std::string file = native(t.file("package-tree.json"));
    const std::string written = test::read_file(file);
    EXPECT_TRUE(written.starts_with(R"({"schema":1,"binding":{)")) << written;

    EXPECT_TRUE(cache_package_tree(t, tree_));
    ExpectedTree other = tree_;
    // The size was 1, for the content "h". One differing field is enough for a conflict, and the
    // file must keep its first text.
    other.files["host.exe"].size = 2;
    EXPECT_EQ(cache_package_tree(t, other).error(), "tree-cache-conflict");
    EXPECT_EQ(test::read_file(file), written);

    // Rolling back needs the tree recorded during activation, so it must still be readable after
    // the phase has moved on.
    advance(t, {P::RollingBack});
    const auto read = read_package_tree(t);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, tree_);
}

TEST_F(PackageTreeCache, GivesTheWordOfAFailedCreateOrWrite) {
    const Transaction t = lock();
    advance(t, {P::Prepared, P::Quiescing, P::BackingUp, P::Activating});
    ::setenv("VESKARA_TEST_FAULTS", "open|*package-tree.json|access-denied", 1);
    // The failed create leaves nothing that the next call could mistake for a cache, so that call
    // gets as far as writing. Setting the variable again replaces the first fault.
    EXPECT_EQ(cache_package_tree(t, tree_).error(), "tree-cache-create");
    ::setenv("VESKARA_TEST_FAULTS", "write|*package-tree.json|io", 1);
    EXPECT_EQ(cache_package_tree(t, tree_).error(), "tree-cache-write");
    ::unsetenv("VESKARA_TEST_FAULTS");
}

// Each unsuitable object is put at the cache's own path and removed before the next one takes its
// place.
TEST_F(PackageTreeCache, RefusesACacheThatIsMissingOversizedOrNoPlainFile) {
    const Transaction t = lock();
    advance(t, {P::Prepared, P::Quiescing, P::BackingUp, P::Activating, P::RollingBack});
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-open");

    const std::string file = native(t.file("package-tree.json"));
    fs::create_directory(file);
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-file");
    fs::remove(file);
    // The link itself is judged, not what it leads to. The remove below deletes only the link.
    fs::create_symlink("/etc/hostname", file);
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-file");
    fs::remove(file);

    // 4194305 is 4 MiB plus one byte. The size is refused before the blanks are parsed, which
    // would have given a format error.
    test::write_file(file, std::string(4194305, ' '));
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-size");
    // Small enough to pass the size check. Its content would be refused as a format error, so the
    // words below show that the faults strike earlier.
    test::write_file(file, "{}");
    for (const auto& [fault, word] : {std::pair{"attributes|*package-tree.json|io", "tree-cache-stat"},
                                      std::pair{"read|*package-tree.json|io", "tree-cache-read"}}) {
        ::setenv("VESKARA_TEST_FAULTS", fault, 1);
        EXPECT_EQ(read_package_tree(t).error().text(), word) << fault;
        ::unsetenv("VESKARA_TEST_FAULTS");
    }
}

TEST_F(PackageTreeCache, RefusesACacheOfAnotherBindingOrChecksum) {
    const Transaction t = lock();
    advance(t, {P::Prepared, P::Quiescing, P::BackingUp, P::Activating});
    // Writes a cache by hand in the layout that the reader expects, so binding and checksum can be
    // made to disagree.
    const auto write_cache = [&](const Binding& binding, std::string checksum) {
        Json j;
        j["schema"] = 1;
        j["binding"] = serialize_binding(binding);
        j["expected"] = expected_tree_json(tree_);
        j["checksum"] = std::move(checksum);
        test::write_file(native(t.file("package-tree.json")), write_json(j));
    };
    Binding other = binding_;
    other.was_running = false;
    // The checksum fits the binding stored beside it, so the file is consistent in itself and is
    // refused only because it belongs to another transaction.
    write_cache(other, *package_tree_checksum(other, tree_));
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-binding");
    // Now the binding is right, but the checksum was computed over the other one. The checksum
    // therefore covers the binding as well as the tree.
    write_cache(binding_, *package_tree_checksum(other, tree_));
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-checksum");
    // With both values right the handmade file is accepted, which shows that the refusals above
    // came from the values and not from the layout.
    write_cache(binding_, *package_tree_checksum(binding_, tree_));
    EXPECT_TRUE(read_package_tree(t));
    test::write_file(native(t.file("package-tree.json")), "{}");
    EXPECT_EQ(read_package_tree(t).error(), "tree-cache-format");
}

} // namespace
} // namespace vesk

/*
 * Checks how the helper program is copied from a staged package into a transaction, reopened from
 * the stored inventory and refused once either has changed. The fixture prepares a locked
 * transaction and stages a package; build_helper_bundle writes the copy and helper-tree.json, and
 * open_helper_bundle later relies on that inventory and the transaction's binding. The remaining
 * tests need no transaction: they cover waiting for a process to end and copying the envelope and
 * archive within their limits. Refusals are mostly compared by their exact word, so renaming an
 * error word breaks these tests.
 */
#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/temp_windows_root.h"
#include "support/transaction_fixture.h"
#include "vesk_update_handoff.h"
#include "vesk_update_helper_bundle.h"
#include "vesk_update_json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using P = Phase;

// A prepared transaction in the real workspace root with a staged package holding the program.
class HelperBundleTest : public test::WorkspaceTransactionTest {
protected:
    // The base fixture has to run first, because lock() needs its transaction directory. The
    // journal is then moved to Prepared, the state in which the bundle is built here.
    void SetUp() override {
        WorkspaceTransactionTest::SetUp();
        transaction_.emplace(lock());
        advance(*transaction_, {P::Prepared});
    }

    // Writes the content below the transaction's own staged directory and describes it as a
    // verified package would be described. Version and package hash come from binding_, so the
    // result matches the transaction until a test edits it.
    StagedPackage stage(const test::PackageContent& content) {
        auto staged = create_private_subdirectory(directory_->path() + "\\staged");
        EXPECT_TRUE(staged) << staged.error();
        ExpectedTree tree;
        for (const auto& [path, bytes] : content) {
            test::write_file(native(staged->path()) + "/" + path, bytes);
            // Size and hash are taken from the intended bytes, not read back, so a later change on
            // disk no longer agrees with the tree.
            tree.files[path] = {bytes.size(), test::sha256_of(bytes)};
        }
        return StagedPackage{std::move(*staged), tree, binding_.new_version, binding_.package_sha256};
    }
    std::string inventory_path() const { return native(directory_->path()) + "/helper-tree.json"; }

    // Optional because it can only be made once the workspace exists, and because one test drops
    // and rebuilds it for each case.
    std::optional<Transaction> transaction_;
    test::PackageContent content_ = {{"tavrix.exe", "host"}, {"veskara-update-helper.exe", "the helper"}};
};

TEST_F(HelperBundleTest, CopiesTheProgramOnceAndReopensItVerified) {
    const StagedPackage staged = stage(content_);
    auto built = build_helper_bundle(*directory_, *transaction_, staged);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(test::read_file(native(built->directory.path()) + "/veskara-update-helper.exe"), "the helper");
    // Parsing the stored text and writing it again must give the same bytes, which holds only if
    // the file is in the writer's own form.
    const std::string text = test::read_file(inventory_path());
    EXPECT_EQ(write_json(*parse_json_strict(text)), text) << "compact";

    const auto opened = open_helper_bundle(*directory_, *transaction_);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->inventory.expected, built->inventory.expected);
    const auto path = bundle_helper_path(*opened, *transaction_);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with("\\helper\\veskara-update-helper.exe"));
    EXPECT_EQ(check_running_copy(*opened).error(), "helper-entry") << "this test is not the copy";

    EXPECT_FALSE(build_helper_bundle(*directory_, *transaction_, staged)) << "built once";
    // The new content has the same length, ten bytes, and differs in one letter. A size check
    // would pass, so only the hash can catch it.
    test::write_file(native(built->directory.path()) + "/veskara-update-helper.exe", "the helpeR");
    EXPECT_EQ(open_helper_bundle(*directory_, *transaction_).error(), "tree-hash");
}

TEST_F(HelperBundleTest, APackageWithoutAUsableProgramIsRefused) {
    struct Case {
        const char* name;
        test::PackageContent content;
        // Runs after staging, so it changes the package behind the back of the tree that was
        // already recorded.
        std::function<void(StagedPackage&)> edit;
        const char* word;
    };
    // The last case changes tavrix.exe, not the helper, and keeps its length. The refusal shows
    // that the whole staged tree is checked, not just the program being copied.
    const Case cases[] = {
        {"no program", {{"tavrix.exe", "host"}}, [](StagedPackage&) {}, "helper-package-missing"},
        {"empty program", {{"veskara-update-helper.exe", ""}}, [](StagedPackage&) {}, "helper-inventory"},
        {"other version", content_, [](StagedPackage& s) { s.version = "1.5.8"; }, "helper-package-binding"},
        {"staged file changed", content_,
         [this](StagedPackage& s) { test::write_file(native(s.directory.path()) + "/tavrix.exe", "hosT"); },
         "tree-hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped innermost first, so nothing from the previous round outlives the directory tree
        // deleted below. SetUp then builds a new workspace and transaction, which each case needs
        // to start from an unused state.
        transaction_.reset();
        directory_.reset();
        workspace_.reset();
        fs::remove_all(native("C:\\Program Files\\Common Files\\Veskara"));
        SetUp();
        StagedPackage staged = stage(c.content);
        c.edit(staged);
        const auto built = build_helper_bundle(*directory_, *transaction_, staged);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().text(), c.word);
        // A refused build must leave no inventory, or a later open could find one that describes
        // no finished bundle.
        EXPECT_FALSE(fs::exists(inventory_path()));
    }
}

TEST_F(HelperBundleTest, ATamperedInventoryIsRefusedWithItsWord) {
    ASSERT_TRUE(build_helper_bundle(*directory_, *transaction_, stage(content_)));
    const Json good = *parse_json_strict(test::read_file(inventory_path()));
    // Recomputes the checksum over the three members it covers. Cases that use it carry a correct
    // checksum, so their refusal must come from another rule.
    const auto checksum_of = [](const Json& j) {
        return *inventory_checksum(j["schema"], j["binding"], j["expected"]);
    };
    struct Case {
        const char* name;
        std::function<std::string(Json)> text;
        const char* word; // nullptr: opened
    };
    // Each function gets its own copy of the good inventory and returns the full file text. The
    // repeated member is spliced in as text, since a Json object cannot hold one key twice.
    const Case cases[] = {
        {"as written", [](Json j) { return write_json(j); }, nullptr},
        {"exactly 16384 bytes",
         [](Json j) {
             // Trailing spaces are legal JSON white space, so only the length changes: 16384 bytes
             // still open, and one more is refused.
             const std::string t = write_json(j);
             return t + std::string(16384 - t.size(), ' ');
         },
         nullptr},
        {"16385 bytes",
         [](Json j) {
             const std::string t = write_json(j);
             return t + std::string(16385 - t.size(), ' ');
         },
         "helper-inventory"},
        {"an extra member",
         [](Json j) {
             j["extra"] = 1;
             return write_json(j);
         },
         "helper-inventory"},
        {"a member twice", [](Json j) { return "{\"schema\":1," + write_json(j).substr(1); },
         "helper-inventory"},
        {"a missing member",
         [](Json j) {
             j.erase("checksum");
             return write_json(j);
         },
         "helper-inventory"},
        {"checksum over the binding in another key order",
         [&](Json j) {
             // The checksum is taken over the original order and the binding is then stored
             // reversed. All values are equal, so the refusal shows that key order counts.
             Json reordered;
             for (auto it = j["binding"].rbegin(); it != j["binding"].rend(); ++it)
                 reordered[it.key()] = it.value();
             const std::string sum = checksum_of(j);
             j["binding"] = reordered;
             j["checksum"] = sum;
             return write_json(j);
         },
         "helper-inventory-binding"},
        {"another transaction's binding",
         [&](Json j) {
             // The id has a valid form and the checksum is right, so only comparison with the open
             // transaction's binding can reveal the mismatch.
             j["binding"]["transaction_id"] = std::string(32, 'f');
             j["checksum"] = checksum_of(j);
             return write_json(j);
         },
         "helper-inventory-binding"},
        {"upper-case checksum",
         [](Json j) {
             std::string sum = j["checksum"];
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values other than EOF.
             for (char& c : sum)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             j["checksum"] = sum;
             return write_json(j);
         },
         "helper-inventory-binding"},
        {"a directory beside the program, checksum right",
         [&](Json j) {
             // The inventory is consistent in itself, yet the bundle may not list a directory, so
             // the word is about its content and not its binding.
             j["expected"]["directories"] = Json::array({"docs"});
             j["checksum"] = checksum_of(j);
             return write_json(j);
         },
         "helper-inventory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(inventory_path());
        test::write_file(inventory_path(), c.text(good));
        const auto opened = open_helper_bundle(*directory_, *transaction_);
        if (c.word) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().text(), c.word);
        } else {
            EXPECT_TRUE(opened) << opened.error();
        }
    }
    fs::remove(inventory_path());
    // The word differs from the one for bad text: the link itself is refused as a file, whatever
    // it points to.
    fs::create_symlink("/etc/hostname", inventory_path());
    EXPECT_EQ(open_helper_bundle(*directory_, *transaction_).error(), "helper-file");
}

TEST(WaitForProcessExit, RefusesNoProcessOrItselfAndSeesAnEndedOne) {
    // Process id 0, start time 0 and the caller's own id are each refused up front. Waiting for
    // itself could never end.
    EXPECT_EQ(wait_for_process_exit(0, 5).error(), "handoff-parent");
    EXPECT_EQ(wait_for_process_exit(7, 0).error(), "handoff-parent");
    EXPECT_EQ(wait_for_process_exit(static_cast<std::uint32_t>(::getpid()), 5).error(), "handoff-parent");
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Read before waitpid, while the child still holds its process id, so the pair of id and start
    // time names this very child even if it has already exited.
    const auto start = platform::process_start_time(static_cast<std::uint32_t>(child));
    ASSERT_TRUE(start);
    // Not yet collected: a zombie has ended.
    EXPECT_TRUE(wait_for_process_exit(static_cast<std::uint32_t>(child), *start));
    ::waitpid(child, nullptr, 0);
}

TEST(HandoffFiles, EnvelopeAndArchiveAreReadWithinTheirBounds) {
    test::TempWindowsRoot root;
    root.make_directories("C:\\in");
    // 65536 bytes is the largest envelope accepted. A file of nothing but spaces passes, so this
    // step checks size and encoding and leaves the JSON to later code.
    root.write_file("C:\\in\\exact.json", std::string(65536, ' '));
    root.write_file("C:\\in\\over.json", std::string(65537, ' '));
    // The byte 0xff cannot occur in UTF-8, so a single one is enough to have the file refused.
    root.write_file("C:\\in\\latin1.json", "\xff");
    EXPECT_TRUE(read_envelope_file("C:\\in\\exact.json"));
    EXPECT_EQ(read_envelope_file("C:\\in\\over.json").error(), "handoff-envelope");
    EXPECT_EQ(read_envelope_file("C:\\in\\latin1.json").error(), "handoff-envelope");
    EXPECT_EQ(read_envelope_file("C:\\in").error(), "handoff-envelope");

    const std::string bytes = "archive bytes";
    root.write_file("C:\\in\\a.zip", bytes);
    const std::string sha = test::sha256_of(bytes);
    EXPECT_EQ(write_handoff("C:\\in\\a.zip", "C:\\in\\b.zip", 0, sha).error(), "handoff-size");
    // The archive has 13 bytes, so 14 are claimed here. A wrong size is found before the target is
    // created.
    EXPECT_EQ(write_handoff("C:\\in\\a.zip", "C:\\in\\b.zip", bytes.size() + 1, sha).error(), "handoff-size");
    EXPECT_FALSE(fs::exists(root.native("C:\\in\\b.zip"))) << "refused before copying";
    // The size is right and the digest well formed but wrong. The hash is judged only after
    // copying, which is why c.zip exists afterwards.
    EXPECT_EQ(write_handoff("C:\\in\\a.zip", "C:\\in\\c.zip", bytes.size(), std::string(64, '0')).error(),
              "handoff-hash");
    EXPECT_EQ(test::read_file(root.native("C:\\in\\c.zip")), bytes) << "a full-length copy stays";
    EXPECT_TRUE(write_handoff("C:\\in\\a.zip", "C:\\in\\d.zip", bytes.size(), sha));
    // The target must be new: the same valid call fails the second time because d.zip is already
    // there.
    EXPECT_EQ(write_handoff("C:\\in\\a.zip", "C:\\in\\d.zip", bytes.size(), sha).error(), "handoff-write");
}

} // namespace
} // namespace vesk

/*
 * Checks how the update workspace and its subdirectories are created, opened and refused, on a
 * temporary drive whose security descriptors are recorded texts. The fixture gives the upper
 * folders a readable descriptor; a test then changes one thing, such as a descriptor, a link or an
 * injected fault, and compares the error word that comes back. Opening expects the folders to
 * exist, so tests that open the root for success call create_workspace_root first. Environment
 * variables reach later calls in the process until they are unset.
 */
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/security.h"
#include "platform/test_hooks.h"
#include "support/temp_windows_root.h"
#include "vesk_update_dacl.h"
#include "vesk_update_workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace vesk {
namespace {

constexpr char common_files[] = "C:\\Program Files\\Common Files";
constexpr char veskara[] = "C:\\Program Files\\Common Files\\Veskara";
constexpr char updates[] = "C:\\Program Files\\Common Files\\Veskara\\Updates";
// The third entry lets BU read. That is accepted on the folders above the workspace but makes a
// directory unfit to be the private one.
constexpr char users_readable[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";
// 32 lower-case hex digits, a form that create_transaction_directory accepts.
constexpr char transaction_id[] = "0123456789abcdef0123456789abcdef";

// A system drive whose folders down to Common Files carry the usual readable descriptor.
class WorkspaceTest : public ::testing::Test {
protected:
    // Without a recorded text the descriptor would be made from owner and mode, and so depend on
    // the user who runs the tests.
    WorkspaceTest() {
        root.make_directories(common_files);
        for (const char* path : {"C:\\", "C:\\Program Files", common_files})
            record(path, users_readable);
    }

    void record(std::string_view path, std::string_view text) {
        // A failed assertion leaves only this function; the calling test goes on with the failure
        // noted.
        ASSERT_TRUE(platform::record_security_text(path, text).ok()) << path;
    }

    // Folds success and failure into one string, so a mismatch prints the word that was actually
    // returned.
    static std::string word_of(const Result<PrivateDirectory>& result) {
        return result ? "ok" : std::string(result.error().text());
    }

    // Members are built before the constructor body runs, and that body already creates folders
    // below this root.
    test::TempWindowsRoot root;
};

TEST(CheckLocalPath, ListsTheDriveRootFirstAndRefusesAnythingButPlainComponents) {
    // The list runs from the drive root down to the path itself, so ancestors can be checked from
    // the top. A verbatim prefix stays on each entry.
    EXPECT_EQ(check_local_path("C:\\a\\b").value(), (std::vector<std::string>{"C:\\", "C:\\a", "C:\\a\\b"}));
    EXPECT_EQ(check_local_path("\\\\?\\D:\\x").value(),
              (std::vector<std::string>{"\\\\?\\D:\\", "\\\\?\\D:\\x"}));
    EXPECT_EQ(check_local_path("C:\\").value(), (std::vector<std::string>{"C:\\"}));
    for (const char* bad :
         {"", "C:", "C:a", "a\\b", "\\a", "\\\\server\\share", "\\\\.\\C:\\a", "\\\\?\\UNC\\server\\share",
          "C:\\a\\..\\b", "C:\\a\\.", "C:\\a\\\\b", "C:\\a\\", "C:\\a/b", "1:\\a"}) {
        // This check is stricter than native_path: a backslash after a folder is refused, and only
        // a bare drive root may end in one.
        EXPECT_EQ(check_local_path(bad).error(), "workspace-local-path") << bad;
    }
}

TEST_F(WorkspaceTest, RootLiesUnderTheKnownFolderWhoseLengthIsBounded) {
    EXPECT_EQ(workspace_root().value(), std::string(updates));
    const struct {
        std::string folder;
        const char* word;
    } rows[] = {
        {"C:\\" + std::string(32764, 'a'), nullptr}, // 32767 units
        {"C:\\" + std::string(32765, 'a'), "workspace-system-location"},
        {"", "workspace-system-location"},
        {"\\\\server\\share", "workspace-local-path"},
        {"C:\\Program Files\\..\\x", "workspace-local-path"},
    };
    for (const auto& row : rows) {
        ::setenv(platform::common_files_x64_variable, row.folder.c_str(), 1);
        const auto result = workspace_root();
        EXPECT_EQ(result ? "ok" : std::string(result.error().text()), row.word ? row.word : "ok")
            << row.folder.substr(0, 40);
    }
    ::unsetenv(platform::common_files_x64_variable);
    ::unsetenv(platform::windows_root_variable);
    // With both variables gone no folder can be found at all, and the failure keeps the
    // system-location word.
    EXPECT_EQ(workspace_root().error(), "workspace-system-location");
}

TEST_F(WorkspaceTest, CreatesTheRootPrivatelyAndOpensItAgain) {
    // Veskara does not exist yet, and opening does not make up for that: it stops at the missing
    // ancestor.
    EXPECT_EQ(word_of(open_workspace_root()), "workspace-ancestor-open");
    const auto created = create_workspace_root();
    ASSERT_TRUE(created.ok()) << word_of(created);
    EXPECT_EQ(created->path(), "\\\\?\\C:\\Program Files\\Common Files\\Veskara\\Updates");
    EXPECT_EQ(created->ancestors().size(), 5u); // C:\ down to Updates itself
    EXPECT_TRUE(is_private_sddl(read_dacl_sddl(created->handle()).value()));
    struct stat st {};
    // Veskara, the folder between Common Files and Updates, is created privately as well, with no
    // bits for group or others.
    ASSERT_EQ(::stat(root.native(veskara).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(create_workspace_root().ok()); // existing private directories are opened
    const auto opened = open_workspace_root();
    ASSERT_TRUE(opened.ok()) << word_of(opened);
    EXPECT_EQ(opened->path(), created->path());
}

TEST_F(WorkspaceTest, RefusesAnUpdatesDirectoryThatIsNotExactlyPrivate) {
    ASSERT_TRUE(create_workspace_root().ok());
    const struct {
        const char* name;
        const char* text;
        const char* word;
    } rows[] = {
        {"inherited-dacl", "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)", "workspace-permissions"},
        {"third-entry", users_readable, "workspace-permissions"},
        {"user-owner", "O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "workspace-permissions"},
        {"auto-inherited-flags", "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", "ok"},
        {"entries-swapped", "O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", "ok"},
        // An oversized text cannot be staged here: ext4 keeps an attribute within one block.
        {"text-after-nul", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)\0x", "workspace-security-format"},
        {"ill-formed-utf8", "O:BA\xff", "workspace-security-format"},
    };
    // To pass, the DACL must be protected and hold exactly the full-access entries for SY and BA,
    // set directly and not inherited, with one of those two as owner. The order of the entries
    // does not matter, nor does AI next to P.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.text;
        // The literal holds 39 visible characters, a zero byte, an x and its closing zero, 42 in
        // all. Plain assignment stops at the first zero and would leave a text that counts as
        // private.
        if (std::string_view(row.name) == "text-after-nul")
            text.assign(row.text, 42);
        // Each row replaces the text on the same folder, so no row depends on the one before.
        record(updates, text);
        EXPECT_EQ(word_of(open_workspace_root()), row.word);
    }
}

TEST_F(WorkspaceTest, ALinkAtVeskaraIsRefusedBeforeAnythingIsReadThroughIt) {
    // The target has its own Updates folder with mode 0700, so the refusal cannot come from a
    // missing folder behind the link.
    root.make_directories("C:\\elsewhere\\Updates", 0700);
    std::filesystem::create_directory_symlink(root.native("C:\\elsewhere"), root.native(veskara));
    // A fault on reading any descriptor below the link would show up instead of the link word.
    ::setenv(platform::test_faults_variable, "read-security|C:\\Program Files\\Common Files\\Veskara*|io", 1);
    EXPECT_EQ(word_of(open_workspace_root()), "workspace-ancestor-link");
    // Creating must stop at the link too, or new folders would end up in the place it points to.
    EXPECT_EQ(word_of(create_workspace_root()), "workspace-ancestor-link");
    EXPECT_FALSE(std::filesystem::exists(root.native("C:\\elsewhere\\Updates\\txn")));
    ::unsetenv(platform::test_faults_variable);
}

TEST_F(WorkspaceTest, AncestorsThatOthersMayWriteAreRefused) {
    // The mask decides, not the mere presence of a BU entry: 0x1301BF is refused on an ancestor,
    // while 0x4 passes in the same place.
    record("C:\\Program Files", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x1301BF;;;BU)");
    EXPECT_EQ(word_of(create_workspace_root()), "workspace-ancestor-permissions");
    record("C:\\Program Files", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x4;;;BU)");
    EXPECT_EQ(word_of(create_workspace_root()), "ok");
}

TEST_F(WorkspaceTest, SecurityReadFailuresKeepTheirOwnWord) {
    ASSERT_TRUE(create_workspace_root().ok());
    ::setenv(platform::test_faults_variable, "read-security|*Updates|access-denied", 1);
    // The pattern *Updates leaves the ancestors readable, so the fault strikes only at the last
    // folder. The word names the failed read and does not claim wrong permissions.
    EXPECT_EQ(word_of(open_workspace_root()), "workspace-security-read");
    ::setenv(platform::test_faults_variable, "final-path|*Updates|io", 1);
    // The second setenv replaced the first rule, so the descriptor can be read again and only the
    // final-path lookup fails.
    EXPECT_EQ(word_of(open_workspace_root()), "workspace-path");
    ::unsetenv(platform::test_faults_variable);
}

TEST_F(WorkspaceTest, TransactionAndPrivateSubdirectoriesAreCreatedOnlyOnce) {
    const auto workspace = create_workspace_root();
    ASSERT_TRUE(workspace.ok());
    // The id becomes part of a folder name, so its form is checked: upper-case digits are refused
    // here and a short id below.
    EXPECT_EQ(word_of(create_transaction_directory(*workspace, "0123456789ABCDEF0123456789abcdef")),
              "workspace-id");
    EXPECT_EQ(word_of(create_transaction_directory(*workspace, "0123")), "workspace-id");
    const auto transaction = create_transaction_directory(*workspace, transaction_id);
    ASSERT_TRUE(transaction.ok()) << word_of(transaction);
    EXPECT_EQ(transaction->path(), workspace->path() + "\\txn-" + transaction_id);
    // Unlike the workspace root, a transaction directory is never reopened by creating it again,
    // so two transactions cannot share one.
    EXPECT_EQ(word_of(create_transaction_directory(*workspace, transaction_id)), "workspace-create");

    EXPECT_EQ(word_of(create_backup_directory(*transaction)), "ok");
    // The same rule holds one level down, but a duplicate gets a different word there.
    EXPECT_EQ(word_of(create_backup_directory(*transaction)), "stage-directory");
    EXPECT_EQ(word_of(create_helper_directory(*transaction)), "ok");
    EXPECT_EQ(word_of(create_private_subdirectory(join_path(transaction->path(), "staged"))), "ok");
}

TEST_F(WorkspaceTest, InstallationParentAllowsOthersToAddFoldersOnlyAbove) {
    root.make_directories("C:\\Program Files\\Veskara");
    record("C:\\Program Files", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x4;;;BU)");
    record("C:\\Program Files\\Veskara", users_readable);
    // The three entries are C:\, Program Files and Veskara, so the parent itself is part of the
    // list.
    EXPECT_EQ(check_installation_parent("C:\\Program Files\\Veskara").value().size(), 3u);
    EXPECT_EQ(word_of(create_candidate_directory("C:\\Program Files\\Veskara\\.vesk-candidate")), "ok");

    // The 0x4 entry that passed on Program Files is refused on the direct parent: the last folder
    // in the chain is held to a stricter rule than those above it.
    record("C:\\Program Files\\Veskara", "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x4;;;BU)");
    EXPECT_EQ(check_installation_parent("C:\\Program Files\\Veskara").error(),
              "installation-parent-permissions");
    // A drive root has no parent in which a candidate could be created, which has a word of its
    // own.
    EXPECT_EQ(word_of(create_candidate_directory("C:\\")), "candidate-parent");
}

TEST_F(WorkspaceTest, ReadableAclOpensAFileToUsersAndTreePermissionsStayStrict) {
    root.write_file("C:\\latest.json", "{}");
    record("C:\\latest.json", "O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
    ASSERT_TRUE(set_readable_acl("C:\\latest.json").ok());
    auto file = platform::open_file("C:\\latest.json", {}).value();
    // The file ends up with the same text the fixture puts on folders, OICI included, although
    // nothing can inherit from a file.
    EXPECT_EQ(read_dacl_sddl(file).value(), users_readable);
    EXPECT_TRUE(check_tree_permissions(file).ok());

    // FW gives BU write access, where the GRGX entry that passed above gave only read and execute.
    // The file handle is still the one opened before this change, so the check reads the current
    // descriptor.
    record("C:\\latest.json", "O:BAD:P(A;;FA;;;SY)(A;;FW;;;BU)");
    EXPECT_EQ(check_tree_permissions(file).error(), "tree-permissions");

    std::filesystem::create_symlink(root.native("C:\\latest.json"), root.native("C:\\link.json"));
    // The link is refused although its target is a file that took the ACL a moment ago, so the
    // call does not follow links. A missing file gives the same word.
    EXPECT_EQ(set_readable_acl("C:\\link.json").error(), "receipt-acl");
    EXPECT_EQ(set_readable_acl("C:\\missing.json").error(), "receipt-acl");
}

} // namespace
} // namespace vesk

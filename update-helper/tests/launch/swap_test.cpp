/*
 * Checks that an installation is exchanged for a new tree, and brought back, by renaming whole
 * directories. The fixture backs up the old tree, records the new one and plans the paths, ending
 * in Activating. Tests then arrange the installation, candidate, previous and failed directories,
 * run a swap and compare which of them exist. Swapping back takes its trees from
 * open_rollback_source, which needs the journal in RollingBack, so those tests advance it first.
 */
#include "support/file_bytes.h"
#include "support/package_builder.h"
#include "support/transaction_fixture.h"
#include "vesk_update_backup.h"
#include "vesk_update_swap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using P = Phase;

constexpr char installation[] = "C:\\Program Files\\Tavrix";
// Files of the same name have equal sizes in both trees, eight bytes for the host and eleven for
// the library, so only their hashes tell the trees apart.
const test::PackageContent old_tree = {{"tavrix.exe", "old host"}, {"libtavrix.dll", "old library"}};
const test::PackageContent new_tree = {{"tavrix.exe", "new host"}, {"libtavrix.dll", "new library"}};

// Builds the record that a directory is verified against: size and SHA-256 for each path, taken
// from the contents in memory and not from disk.
ExpectedTree tree_of(const test::PackageContent& content) {
    ExpectedTree tree;
    for (const auto& [path, bytes] : content)
        tree.files[path] = {bytes.size(), test::sha256_of(bytes)};
    return tree;
}

// A transaction in RollingBack whose backup holds the old tree and whose "package-tree.json"
// names the new one, with the four swap paths arranged by each test.
class SwapTest : public test::TransactionTest {
protected:
    void SetUp() override {
        // The plan takes its installation path from the transaction's binding, so the executable
        // must be set before the transaction is created and locked.
        binding_.executable = std::string(installation) + "\\tavrix.exe";
        TransactionTest::SetUp();
        root_.make_directories(installation);
        // The old tree must be in place before the backup below reads it.
        fill(installation, old_tree);
        transaction_.emplace(lock());
        advance(*transaction_, {P::Prepared, P::Quiescing, P::BackingUp});
        auto backup = backup_installation(installation, *directory_, *transaction_);
        ASSERT_TRUE(backup) << backup.error();
        backup_.emplace(std::move(*backup));
        advance(*transaction_, {P::Activating});
        // Stores the new tree's record in the transaction; a swap back that has to move the new
        // tree out fails without it.
        ASSERT_TRUE(cache_package_tree(*transaction_, tree_of(new_tree)));
        auto plan = plan_tree_swap(*transaction_);
        ASSERT_TRUE(plan) << plan.error();
        plan_.emplace(std::move(*plan));
    }

    // Adds to whatever is there: files under other names would stay, which is why arrange() clears
    // the directories first.
    void fill(std::string_view path, const test::PackageContent& content) const {
        fs::create_directories(native(path));
        for (const auto& [name, bytes] : content)
            test::write_file(native(path) + "/" + name, bytes);
    }
    // Each of installation, candidate, previous, failed: absent or holding its tree of this moment.
    void arrange(bool i, bool n, bool p, bool f) const {
        // All four paths are cleared, so nothing from an earlier case remains.
        for (const std::string* path : paths())
            fs::remove_all(native(*path));
        // The installation's content follows from previous: once the old tree stands there, the
        // installation can only hold the new one. For example, arrange(true, false, true, false)
        // gives a completed forward swap, with new files installed and old ones in previous.
        if (i)
            fill(plan_->installation, p ? new_tree : old_tree);
        if (n)
            fill(plan_->candidate, new_tree);
        if (p)
            fill(plan_->previous, old_tree);
        if (f)
            fill(plan_->failed, new_tree);
    }
    // One character per path in the order installation, candidate, previous, failed: "+-+-" means
    // that only the installation and previous exist.
    std::string state() const {
        std::string s;
        for (const std::string* path : paths())
            s += fs::exists(native(*path)) ? '+' : '-';
        return s;
    }
    // This order is shared by state(), the arguments of arrange() and the strings in the tests, so
    // changing it changes the meaning of them all.
    std::vector<const std::string*> paths() const {
        return {&plan_->installation, &plan_->candidate, &plan_->previous, &plan_->failed};
    }
    std::string host_in(std::string_view path) const { return test::read_file(native(path) + "/tavrix.exe"); }

    std::optional<Transaction> transaction_;
    std::optional<PrivateDirectory> backup_;
    std::optional<SwapPlan> plan_;
};

TEST_F(SwapTest, PlansTheThreePathsBesideTheInstallation) {
    // The paths are siblings of the installation, which keeps them on its file system, where a
    // directory can be renamed instead of copied.
    const std::string base = "C:\\Program Files\\Tavrix.vxn-" + std::string(test::transaction_id);
    EXPECT_EQ(plan_->installation, installation);
    EXPECT_EQ(plan_->candidate, base + "-new");
    EXPECT_EQ(plan_->previous, base + "-previous");
    EXPECT_EQ(plan_->failed, base + "-failed");
}

TEST_F(SwapTest, SwapsForwardOnlyVerifiedTreesAndMovesWithoutCopying) {
    arrange(true, true, false, false);
    auto trees = open_rollback_source(*transaction_, *backup_);
    EXPECT_FALSE(trees) << "only a rollback opens the rollback source";
    // Put together by hand because the journal is still in Activating and open_rollback_source has
    // just refused: first the new tree and its binding, then the backup's path and the old tree.
    auto activation = SwapTrees{tree_of(new_tree), plan_->binding, backup_->path(), tree_of(old_tree)};

    // One letter changes but the length stays, so a comparison of sizes alone would let it
    // through.
    test::write_file(native(plan_->candidate) + "/tavrix.exe", "new hosT");
    const auto refused = swap_trees_forward(*plan_, *transaction_, activation);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "tree-hash");
    // The candidate is verified before the first move: the refusal leaves both directories where
    // they were.
    EXPECT_EQ(state(), "++--");

    test::write_file(native(plan_->candidate) + "/tavrix.exe", "new host");
    struct stat before {};
    ASSERT_EQ(::stat(native(plan_->candidate).c_str(), &before), 0);
    ASSERT_TRUE(swap_trees_forward(*plan_, *transaction_, activation));
    EXPECT_EQ(state(), "+-+-");
    struct stat after {};
    ASSERT_EQ(::stat(native(installation).c_str(), &after), 0);
    // A rename keeps the directory's inode number, while a copy would have got a new one.
    EXPECT_EQ(after.st_ino, before.st_ino) << "a rename, not a copy";
    EXPECT_EQ(host_in(installation), "new host");
    EXPECT_EQ(host_in(plan_->previous), "old host");
}

// One arrangement of the four paths, the expected error word and the state expected afterwards,
// written as state() gives it.
struct BackCase {
    bool i, n, p, f;
    const char* word; // nullptr: the old tree stands in the installation afterwards
    const char* after;
};

TEST_F(SwapTest, SwapBackActsOnEveryCombinationOfTheFourPaths) {
    advance(*transaction_, {P::RollingBack});
    auto trees = open_rollback_source(*transaction_, *backup_);
    ASSERT_TRUE(trees) << trees.error();
    // The sixteen rows are all combinations of four flags. Where a word is expected, the state
    // afterwards equals the one arranged, so a refusal moves nothing. In the completed forward
    // swap, "+-+-", the new tree goes to failed and previous returns to the installation, giving
    // "+--+".
    const BackCase cases[] = {
        // candidate and failed both present
        {false, true, false, true, "swap-tree-state", "-+-+"},
        {true, true, false, true, "swap-tree-state", "++-+"},
        {false, true, true, true, "swap-tree-state", "-+++"},
        {true, true, true, true, "swap-tree-state", "++++"},
        // installation and previous present beside a candidate or a failed tree
        {true, true, true, false, "swap-tree-state", "+++-"},
        {true, false, true, true, "swap-tree-state", "+-++"},
        // a completed forward swap
        {true, false, true, false, nullptr, "+--+"},
        // stopped between two moves
        {false, false, true, false, nullptr, "+---"},
        {false, true, true, false, nullptr, "++--"},
        {false, false, true, true, nullptr, "+--+"},
        // nothing swapped yet, or the swap back done
        {true, false, false, false, nullptr, "+---"},
        {true, true, false, false, nullptr, "++--"},
        {true, false, false, true, nullptr, "+--+"},
        // neither tree
        {false, false, false, false, "swap-old-tree-missing", "----"},
        {false, true, false, false, "swap-old-tree-missing", "-+--"},
        {false, false, false, true, "swap-old-tree-missing", "---+"},
    };
    for (const BackCase& c : cases) {
        arrange(c.i, c.n, c.p, c.f);
        // Taken after arranging and before the swap, so a failure names the combination it started
        // from.
        SCOPED_TRACE(state());
        const auto back = swap_trees_back(*plan_, *transaction_, *trees);
        if (c.word) {
            ASSERT_FALSE(back);
            EXPECT_EQ(back.error().text(), c.word);
        } else {
            EXPECT_TRUE(back) << back.error();
            EXPECT_EQ(host_in(installation), "old host");
        }
        EXPECT_EQ(state(), c.after);
    }
}

TEST_F(SwapTest, SwapBackNeedsTheNewTreesRecordOnlyWhenItMovesTheNewTreeOut) {
    advance(*transaction_, {P::RollingBack});
    // Removed before the source is opened, because the trees carry the result of reading this
    // record.
    fs::remove(native(directory_->path()) + "/package-tree.json");
    auto trees = open_rollback_source(*transaction_, *backup_);
    ASSERT_TRUE(trees) << "the missing record is kept as the trees' word";
    // The old tree still stands in the installation, so nothing moves and the missing record does
    // not matter.
    arrange(true, true, false, false);
    EXPECT_TRUE(swap_trees_back(*plan_, *transaction_, *trees));
    // Now the new tree is installed and would have to move to failed, which needs its record. The
    // refusal comes before any move, so the state stays "+-+-".
    arrange(true, false, true, false);
    const auto back = swap_trees_back(*plan_, *transaction_, *trees);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error(), "tree-cache-open");
    EXPECT_EQ(state(), "+-+-");
}

TEST_F(SwapTest, AKillBetweenTheTwoMovesIsRepairedByTheSwapBack) {
    for (const char* point : {"swap-forward-between-moves", "swap-back-between-moves"}) {
        SCOPED_TRACE(point);
        const bool forward = std::string_view(point) == "swap-forward-between-moves";
        if (forward) {
            arrange(true, true, false, false);
        } else {
            arrange(true, false, true, false);
            advance(*transaction_, {P::RollingBack});
        }
        // The forward swap runs in Activating, where the rollback source cannot be opened, so its
        // trees are built by hand.
        auto trees = forward ? Result<SwapTrees>(SwapTrees{tree_of(new_tree), plan_->binding, backup_->path(),
                                                           tree_of(old_tree)})
                             : open_rollback_source(*transaction_, *backup_);
        ASSERT_TRUE(trees);
        // The swap runs in a child that dies at the crash point. The variable is set only there,
        // so the parent's repair below is not stopped by it.
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("VESKARA_TEST_CRASH_POINT", point, 1);
            const auto moved = forward ? swap_trees_forward(*plan_, *transaction_, *trees)
                                       : swap_trees_back(*plan_, *transaction_, *trees);
            ::_exit(moved ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that missed the crash point would leave through _exit and fail here.
        EXPECT_TRUE(WIFSIGNALED(status));
        // Forward, the old tree has left for previous and the candidate has not moved in.
        // Backward, the new tree has left for failed and the old one has not returned. Both times
        // the installation is missing.
        EXPECT_EQ(state(), forward ? "-++-" : "--++");
        if (forward)
            advance(*transaction_, {P::RollingBack});
        auto rollback = open_rollback_source(*transaction_, *backup_);
        ASSERT_TRUE(rollback);
        // The repair needs only the remaining move, previous to installation, whichever swap was
        // interrupted.
        ASSERT_TRUE(swap_trees_back(*plan_, *transaction_, *rollback));
        EXPECT_EQ(host_in(installation), "old host");
    }
}

TEST_F(SwapTest, RefusesAPathThatIsNotAPlainDirectory) {
    arrange(true, false, false, false);
    // The link points to a real directory, so a check that followed it would accept it.
    fs::create_directory_symlink(native(installation), native(plan_->failed));
    EXPECT_EQ(path_state(plan_->failed).error(), "swap-tree-type");
    // For a move it is enough that the target is taken, hence the word for the state and not for
    // the type.
    EXPECT_EQ(move_tree(installation, plan_->failed).error(), "swap-tree-state");
    advance(*transaction_, {P::RollingBack});
    auto trees = open_rollback_source(*transaction_, *backup_);
    ASSERT_TRUE(trees);
    // Without the link this arrangement, an old tree in the installation alone, would succeed with
    // nothing to move.
    EXPECT_EQ(swap_trees_back(*plan_, *transaction_, *trees).error(), "swap-tree-type");
}

TEST_F(SwapTest, TheInstallationMustBeNamedLikeTheServiceIgnoringAsciiCase) {
    struct Case {
        const char* folder;
        const char* word; // nullptr: planned
    };
    // "Tavrix2" begins with the service's name, so comparing only the beginning would wrongly
    // accept it.
    for (const Case c : {Case{"TAVRIX", nullptr}, Case{"Tavrix2", "swap-installation"}}) {
        SCOPED_TRACE(c.folder);
        // 31 letters and one digit make a 32-character id that differs in each case, giving each
        // its own transaction directory beside the fixture's.
        Binding binding = test::test_binding(std::string(31, 'c') + (c.word ? "1" : "2"));
        binding.executable = std::string("C:\\Program Files\\") + c.folder + "\\tavrix.exe";
        auto directory = create_transaction_directory(*workspace_, binding.transaction_id);
        ASSERT_TRUE(directory);
        auto transaction = lock_transaction(directory->path(), binding);
        ASSERT_TRUE(transaction);
        advance(*transaction, {P::Prepared, P::Quiescing, P::BackingUp, P::Activating});
        const auto plan = plan_tree_swap(*transaction);
        if (c.word) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().text(), c.word);
        } else {
            EXPECT_TRUE(plan) << plan.error();
        }
    }
}

} // namespace
} // namespace vesk

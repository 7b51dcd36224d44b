/*
 * Tests the update transaction from its binding to the scan for unfinished ones. The first part
 * checks the binding's field rules and its JSON form without touching the disk. The fixture tests
 * then lock and open a real directory, move its journal through phases, and place links, faults or
 * hand-made journals in the way. Failures are compared by their error word, so where an input has
 * two defects the expected word also fixes which check comes first. A Transaction holds its lock
 * while it lives, which is why several tests close a scope before they go on.
 */
#include "vesk_update_transaction.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/file_bytes.h"
#include "support/transaction_fixture.h"
#include "vesk_update_json.h"

namespace vesk {
namespace {

using P = Phase;

// One row of the table: edit changes an otherwise valid binding, and expected is the error word
// that must result.
struct BindingCase {
    const char* name;
    std::function<void(Binding&)> edit;
    const char* expected; // nullptr: valid

    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const BindingCase& c, std::ostream* os) { *os << c.name; }
};

class ValidateBinding : public testing::TestWithParam<BindingCase> {};

TEST_P(ValidateBinding, AppliesEachFieldsRule) {
    // Built anew for every row, so an edit cannot carry over into another one.
    Binding b = test::test_binding();
    GetParam().edit(b);
    const auto valid = validate_binding(b);
    if (GetParam().expected == nullptr) {
        EXPECT_TRUE(valid) << valid.error();
    } else {
        ASSERT_FALSE(valid);
        EXPECT_EQ(valid.error().text(), GetParam().expected);
    }
}

// Limits are tested from both sides, such as service names of 128 and 129 characters. The row name
// becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ValidateBinding,
    testing::Values(
        BindingCase{"valid", [](Binding&) {}, nullptr},
        BindingCase{"id_upper_case", [](Binding& b) { b.transaction_id[0] = 'A'; }, "journal-binding"},
        BindingCase{"id_of_31_digits", [](Binding& b) { b.transaction_id.pop_back(); }, "journal-binding"},
        BindingCase{"service_name_of_128", [](Binding& b) { b.service_name = std::string(128, 'a'); },
                    nullptr},
        BindingCase{"service_name_of_129", [](Binding& b) { b.service_name = std::string(129, 'a'); },
                    "journal-binding"},
        BindingCase{"service_name_with_space", [](Binding& b) { b.service_name = "Tav rix"; },
                    "journal-binding"},
        BindingCase{"service_name_with_dot", [](Binding& b) { b.service_name = "Tav.rix"; },
                    "journal-binding"},
        BindingCase{"service_name_empty", [](Binding& b) { b.service_name.clear(); }, "journal-binding"},
        BindingCase{"executable_with_verbatim_prefix",
                    [](Binding& b) { b.executable = "\\\\?\\" + b.executable; }, nullptr},
        BindingCase{"executable_not_exe", [](Binding& b) { b.executable = "C:\\Veskara\\tavrix.dll"; },
                    "service-command"},
        BindingCase{"executable_with_dot_dot",
                    [](Binding& b) { b.executable = "C:\\Veskara\\..\\tavrix.exe"; }, "service-path"},
        BindingCase{"package_hash_upper_case", [](Binding& b) { b.package_sha256[5] = 'E'; },
                    "journal-binding"},
        BindingCase{"package_hash_checked_before_executable",
                    [](Binding& b) {
                        // Both fields are broken. The executable alone would give
                        // "service-command", as in the row above for a .dll, so "journal-binding"
                        // shows that the hash is checked first.
                        b.package_sha256.pop_back();
                        b.executable = "C:\\Veskara\\tavrix.dll";
                    },
                    "journal-binding"},
        BindingCase{"old_version_bad", [](Binding& b) { b.old_version = "1.5"; }, "version"},
        BindingCase{"new_version_bad", [](Binding& b) { b.new_version = "01.5.7"; }, "version"},
        BindingCase{"new_version_equal", [](Binding& b) { b.new_version = b.old_version; },
                    "journal-version"},
        BindingCase{"new_version_lower", [](Binding& b) { b.new_version = "1.5.5"; }, "journal-version"},
        BindingCase{"numeric_comparison",
                    [](Binding& b) {
                        // Compared as text, "1.10.0" would sort before "1.9.9"; the pair is valid
                        // only when the parts are compared as numbers, 10 against 9.
                        b.old_version = "1.9.9";
                        b.new_version = "1.10.0";
                    },
                    nullptr}),
    [](const testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

TEST(BindingRecord, ReadsOnlyTheSevenKeysOrTheSevenValues) {
    const Binding b = test::test_binding();
    const Json json = serialize_binding(b);
    // Pins the exact text, including key order and the doubled backslashes.
    EXPECT_EQ(write_json(json),
              R"({"transaction_id":"0123456789abcdef0123456789abcdef","service_name":"Tavrix",)"
              R"("executable":"C:\\Program Files\\Veskara\\tavrix.exe","package_sha256":")" +
                  std::string(64, 'e') +
                  R"(","old_version":"1.5.6","new_version":"1.5.7","was_running":true})");
    EXPECT_EQ(deserialize_binding(json), b);

    // The bare values, in the order the object yields them, must read back as the same binding.
    Json array = Json::array();
    for (const auto& [key, value] : json.items())
        array.push_back(value);
    EXPECT_EQ(deserialize_binding(array), b);

    // Every variant starts from a copy of the good record and departs in one way: a key too many,
    // a key too few, or a string where a boolean belongs.
    Json extra = json;
    extra["comment"] = "x";
    EXPECT_FALSE(deserialize_binding(extra));
    Json missing = json;
    missing.erase("was_running");
    EXPECT_FALSE(deserialize_binding(missing));
    Json wrong_type = json;
    wrong_type["was_running"] = "true";
    EXPECT_FALSE(deserialize_binding(wrong_type));
}

class TransactionLock : public test::TransactionTest {};

TEST_F(TransactionLock, HoldsTheTransactionAgainstASecondLock) {
    {
        // Named so that it lives to the end of the scope; a temporary would release the lock
        // before the second attempt.
        const Transaction first = lock();
        EXPECT_EQ(first.path(), directory_->path());
        EXPECT_EQ(lock_transaction(directory_->path(), binding_).error(), "workspace-locked");
    }
    // Released with the first Transaction.
    EXPECT_TRUE(lock_transaction(directory_->path(), binding_));
    // The temporary lock above has ended by now and the file remains, so the presence of
    // update.lock alone does not mean that the transaction is locked.
    EXPECT_TRUE(std::filesystem::is_regular_file(native(directory_->path() + "\\update.lock")));
}

TEST_F(TransactionLock, RefusesALinkedLockFileOrDirectory) {
    // The link is planted before the first lock, at the place where the lock file would otherwise
    // be created.
    std::filesystem::create_symlink("/etc/hostname", native(directory_->path() + "\\update.lock"));
    EXPECT_EQ(lock_transaction(directory_->path(), binding_).error(), "workspace-lock");

    // The link leads to the directory that still holds the linked lock file. The word names the
    // directory link, so that check comes before the one on the lock file.
    const std::string link = workspace_->path() + "\\txn-link";
    std::filesystem::create_directory_symlink(native(directory_->path()), native(link));
    EXPECT_EQ(lock_transaction(link, binding_).error(), "workspace-ancestor-link");

    // The linked lock file is still in place here too, yet the binding's own error is the one
    // reported.
    Binding bad = binding_;
    bad.new_version = bad.old_version;
    EXPECT_EQ(lock_transaction(directory_->path(), bad).error(), "journal-version");
}

TEST_F(TransactionLock, FailedSystemCallsGiveTheirStepsWord) {
    struct Fault {
        const char* fault;
        const char* word;
    };
    // A sharing violation on the lock file gives the same word as a lock held by another
    // Transaction, while an I/O error on that file gives "workspace-lock".
    for (const Fault c : {Fault{"canonical-path|*\\txn-*|io", "workspace-open"},
                          Fault{"open|*\\update.lock|sharing-violation", "workspace-locked"},
                          Fault{"attributes|*\\update.lock|io", "workspace-lock"}}) {
        SCOPED_TRACE(c.fault);
        ::setenv("VESKARA_TEST_FAULTS", c.fault, 1);
        // The fault is set for this call alone. It is cleared before the assertions because
        // ASSERT_FALSE returns from the test on failure and would leave the variable set for later
        // tests.
        const auto locked = lock_transaction(directory_->path(), binding_);
        ::unsetenv("VESKARA_TEST_FAULTS");
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().text(), c.word);
    }
}

TEST_F(TransactionLock, OpensAnExistingTransactionByItsJournal) {
    // open_transaction() is given no binding and has to take it from the journal, which does not
    // exist yet.
    EXPECT_EQ(open_transaction(*directory_).error(), "journal-read");
    {
        // The scope releases this lock before the directory is opened again; opening takes the
        // lock itself.
        const Transaction t = lock();
        advance(t, {P::Prepared});
    }
    const auto opened = open_transaction(*directory_);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->binding(), binding_);
    // The Transaction in opened is still alive and holds the lock, so a second open is refused.
    EXPECT_EQ(open_transaction(*directory_).error(), "workspace-locked");
}

TEST_F(TransactionLock, LockingReadsTheJournalFully) {
    // The record's checksum is right and its binding matches; only the origin that a RollingBack
    // record needs is absent. Locking must notice this although the caller supplies the binding.
    test::write_file(native(directory_->path() + "\\recovery.json"),
                     *serialize_journal_record(test::journal_record(binding_, 1, P::RollingBack)));
    EXPECT_EQ(lock_transaction(directory_->path(), binding_).error(), "journal-rollback-origin");
    EXPECT_EQ(open_transaction(*directory_).error(), "journal-rollback-origin");
}

TEST_F(TransactionLock, RequiresTheStepsPhases) {
    const Transaction t = lock();
    EXPECT_EQ(require_journal_phase(t, JournalStep::Launch).error(), "journal-missing");
    // Quiescing does not permit Launch but does permit ApplyWorker, so the same journal gives one
    // refusal and one record.
    advance(t, {P::Prepared, P::Quiescing});
    EXPECT_EQ(require_journal_phase(t, JournalStep::Launch).error(), "journal-operation-phase");
    const auto record = require_journal_phase(t, JournalStep::ApplyWorker);
    ASSERT_TRUE(record) << record.error();
    // Each transition writes one record, Prepared as 1 and Quiescing as 2, and the latest is
    // returned.
    EXPECT_EQ(record->sequence, 2u);
}

TEST_F(TransactionLock, KnowsItsOwnDirectoryThroughLinks) {
    const Transaction t = lock();
    EXPECT_TRUE(check_transaction_directory(t, directory_->path()));
    // The link lies outside the workspace. Here it is accepted because it leads to the same
    // directory, whereas lock_transaction() refuses a link.
    const std::string link = "C:\\ProgramData\\txn-link";
    std::filesystem::create_directory_symlink(native(directory_->path()), native(link));
    EXPECT_TRUE(check_transaction_directory(t, link));

    // A child, the parent and a path that does not exist give the same word.
    root_.make_directories(directory_->path() + "\\backup");
    EXPECT_EQ(check_transaction_directory(t, directory_->path() + "\\backup").error(), "journal-workspace");
    EXPECT_EQ(check_transaction_directory(t, workspace_->path()).error(), "journal-workspace");
    EXPECT_EQ(check_transaction_directory(t, "C:\\missing").error(), "journal-workspace");
}

// The scan over the workspace's transactions.
class PendingRecoveries : public test::TransactionTest {
protected:
    // A further transaction directory whose journal stands in phase.
    std::string add_transaction(const std::string& id, std::optional<Phase> phase,
                                std::optional<Phase> origin = std::nullopt) {
        // The journal is written directly as a file, without locking or transitions, so a test can
        // start from a phase without passing through those before it. Without a phase the
        // directory stays empty of a journal.
        auto dir = create_transaction_directory(*workspace_, id);
        EXPECT_TRUE(dir) << dir.error();
        if (phase) {
            test::write_file(
                native(dir->path() + "\\recovery.json"),
                *serialize_journal_record(test::journal_record(test::test_binding(id), 4, *phase, origin)));
        }
        return dir->path();
    }
};

TEST_F(PendingRecoveries, SkipsFinishedAndForeignEntries) {
    // A transaction that is only Prepared does not block either. The fixture's own directory,
    // which has no journal, is scanned along with these.
    add_transaction(std::string(32, '1'), P::Prepared);
    add_transaction(std::string(32, '2'), P::Committed);
    add_transaction(std::string(32, '3'), P::RolledBack, P::Quiescing);
    add_transaction(std::string(32, '4'), std::nullopt); // no journal yet
    // Neither name starts with "txn-", so the scan passes over them; the malformed "txn-ABC" in a
    // later test is refused.
    root_.make_directories(workspace_->path() + "\\other");
    test::write_file(native(workspace_->path() + "\\sessions.json"), "{}");
    const auto scanned = check_pending_recoveries(*workspace_, std::nullopt);
    EXPECT_TRUE(scanned) << scanned.error();
}

TEST_F(PendingRecoveries, RefusesWhileAnotherTransactionIsUnfinished) {
    // The rollback has begun but not reached RolledBack, so it still needs recovery.
    add_transaction(std::string(32, '5'), P::RollingBack, P::Activating);
    EXPECT_EQ(check_pending_recoveries(*workspace_, std::nullopt).error(), "update-recovery-required");
}

TEST_F(PendingRecoveries, SkipsTheCallersOwnTransaction) {
    {
        // The lock is released before the scan, so the results below depend on the journal and the
        // given id.
        const Transaction t = lock();
        advance(t, {P::Prepared, P::Quiescing});
    }
    EXPECT_TRUE(check_pending_recoveries(*workspace_, std::string_view(test::transaction_id)));
    // The same journal blocks once no id is given, which shows that the id caused the skip above.
    EXPECT_EQ(check_pending_recoveries(*workspace_, std::nullopt).error(), "update-recovery-required");
}

TEST_F(PendingRecoveries, RefusesMalformedEntriesAndJournals) {
    // The prefix is that of a transaction but the id is not 32 hexadecimal digits, so the scan
    // fails instead of ignoring the entry.
    root_.make_directories(workspace_->path() + "\\txn-ABC");
    EXPECT_EQ(check_pending_recoveries(*workspace_, std::nullopt).error(), "journal-scan");
    // Removed because its error could otherwise hide the ones expected below.
    std::filesystem::remove(native(workspace_->path() + "\\txn-ABC"));

    // A journal naming another transaction than its directory.
    const std::string id(32, '6');
    const std::string dir = add_transaction(id, std::nullopt);
    test::write_file(native(dir + "\\recovery.json"),
                     *serialize_journal_record(
                         test::journal_record(test::test_binding(std::string(32, '7')), 1, P::Prepared)));
    EXPECT_EQ(check_pending_recoveries(*workspace_, std::nullopt).error(), "journal-binding");

    // In the scan a checksum mismatch is a binding failure too.
    JournalRecord r = test::journal_record(test::test_binding(id), 1, P::Prepared);
    // The checksum was made for Prepared and is now stale. A Committed journal would normally be
    // skipped, so the error shows that the scan does not accept the phase without checking the
    // record.
    r.phase = P::Committed;
    test::write_file(native(dir + "\\recovery.json"), *serialize_journal_record(r));
    EXPECT_EQ(check_pending_recoveries(*workspace_, std::nullopt).error(), "journal-binding");

    // Replaces the journal once more; text that is not JSON has its own word, apart from the
    // binding failures above.
    test::write_file(native(dir + "\\recovery.json"), "not json");
    EXPECT_EQ(check_pending_recoveries(*workspace_, std::nullopt).error(), "journal-format");
}

} // namespace
} // namespace vesk

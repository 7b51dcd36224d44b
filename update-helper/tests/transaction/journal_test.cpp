/*
 * Tests the journal that records how far an update transaction has got: one record in
 * recovery.json, replaced at each step by writing recovery.next and moving it into place. The
 * tests take the transaction lock first and then work on real files in the transaction's
 * directory. They cover which phases may follow each other, how a record is checked when read,
 * what remains after a failed write, and what remains after a kill in mid-step. Records that
 * transitions would not produce are written to the file directly.
 */
#include "vesk_update_journal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support/file_bytes.h"
#include "support/transaction_fixture.h"

namespace vesk {
namespace {

using P = Phase;
using test::journal_record;

// write_journal and write_record put text in place without going through a transition, so neither
// the order of phases nor the sequence is checked on the way.
class JournalTest : public test::TransactionTest {
protected:
    std::string journal_native() const { return native(directory_->path() + "\\recovery.json"); }
    std::string next_native() const { return native(directory_->path() + "\\recovery.next"); }
    void write_journal(const std::string& text) const { test::write_file(journal_native(), text); }
    void write_record(const JournalRecord& r) const { write_journal(*serialize_journal_record(r)); }
    // A read has two layers: the outer one holds an error, the inner one is empty when there is no
    // journal yet. On either, this fails the test and returns a default record, since a function
    // with a result cannot use ASSERT.
    JournalRecord current(const Transaction& t) const {
        const auto read = read_journal(t);
        EXPECT_TRUE(read && *read) << (read ? "no journal" : read.error().text());
        return read && *read ? **read : JournalRecord{};
    }
};

TEST_F(JournalTest, WalksThePhasesWithGrowingSequences) {
    const Transaction t = lock();
    // A missing journal is a successful read with nothing in it, not an error.
    EXPECT_FALSE(*read_journal(t));
    advance(t, {P::Prepared});
    JournalRecord r = current(t);
    EXPECT_EQ(r.sequence, 1u);
    EXPECT_EQ(r.phase, P::Prepared);
    EXPECT_FALSE(r.rollback_origin);
    EXPECT_EQ(r.binding, binding_);
    // The file is the compact record, keys in declaration order, origin written as null.
    const std::string text = test::read_file(journal_native());
    // This fixes the order of the keys and the absence of spaces, so moving a member of the record
    // or changing how it is written fails here.
    EXPECT_TRUE(text.starts_with(R"({"schema":2,"binding":{"transaction_id":")")) << text;
    EXPECT_NE(text.find(R"("phase":"Prepared","rollback_origin":null,"checksum":")"), std::string::npos);

    advance(t, {P::Quiescing, P::BackingUp, P::Activating, P::Verifying, P::Committed});
    r = current(t);
    // Prepared was 1 and each of the five further steps added one.
    EXPECT_EQ(r.sequence, 6u);
    EXPECT_EQ(r.phase, P::Committed);
    EXPECT_FALSE(std::filesystem::exists(next_native()));
    // Committed is final. Even repeating it is refused, whereas RollingBack may follow itself.
    for (const Phase next : {P::Prepared, P::RollingBack, P::Committed}) {
        EXPECT_EQ(journal_transition(t, next).error(), "journal-transition");
    }
}

TEST_F(JournalTest, RollbackKeepsTheOriginOfTheFirstRollback) {
    const Transaction t = lock();
    advance(t, {P::Prepared, P::Quiescing, P::RollingBack});
    EXPECT_EQ(current(t).rollback_origin, P::Quiescing);
    // A rollback can be entered again, directly or by way of RecoveryRequired. The origin must
    // stay the phase the update was in when the first rollback began, and not become one of these.
    advance(t, {P::RollingBack, P::RecoveryRequired, P::RollingBack});
    EXPECT_EQ(current(t).rollback_origin, P::Quiescing);
    advance(t, {P::RolledBack});
    EXPECT_EQ(current(t).rollback_origin, P::Quiescing);
    // Two steps, then RollingBack, RollingBack, RecoveryRequired, RollingBack and RolledBack make
    // seven.
    EXPECT_EQ(current(t).sequence, 7u);
    EXPECT_EQ(journal_transition(t, P::RollingBack).error(), "journal-transition");
}

TEST_F(JournalTest, RefusesStepsTheTableDoesNotAllow) {
    const Transaction t = lock();
    // With no journal yet, only Prepared can be the first record.
    EXPECT_EQ(journal_transition(t, P::Quiescing).error(), "journal-transition");
    advance(t, {P::Prepared});
    EXPECT_EQ(journal_transition(t, P::RollingBack).error(), "journal-transition");
    EXPECT_EQ(journal_transition(t, P::Prepared).error(), "journal-transition");
    // The refused steps used up no sequence number.
    EXPECT_EQ(current(t).sequence, 1u);
}

TEST_F(JournalTest, RefusesToGrowTheLargestSequence) {
    const Transaction t = lock();
    // This is the largest 64-bit value. One more would wrap round to 0, a sequence that
    // read_journal refuses, so the transition has to stop here.
    write_record(journal_record(binding_, 18446744073709551615ull, P::Prepared));
    EXPECT_EQ(journal_transition(t, P::Quiescing).error(), "journal-sequence");
}

struct ReadCase {
    const char* name;
    // Takes the binding as an argument because it is a member of the fixture and does not exist
    // yet when the table is built.
    std::function<std::string(const Binding&)> text;
    const char* expected; // nullptr: read back fine

    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

std::string record_text(const JournalRecord& r) {
    return *serialize_journal_record(r);
}

// JournalTest already brings in the test base class, so only the parameter interface is added.
class JournalRead : public JournalTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(JournalRead, ChecksEveryRecordFully) {
    const Transaction t = lock();
    write_journal(GetParam().text(binding_));
    const auto read = read_journal(t);
    if (GetParam().expected == nullptr) {
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(*read);
    } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, JournalRead,
    testing::Values(
        ReadCase{"valid", [](const Binding& b) { return record_text(journal_record(b, 3, P::Prepared)); },
                 nullptr},
        ReadCase{"without_rollback_origin_key",
                 [](const Binding& b) {
                     auto j = nlohmann::ordered_json::parse(record_text(journal_record(b, 3, P::Verifying)));
                     // Still accepted with its old checksum, so a missing origin counts as null
                     // and the checksum depends on the record's values, not on the file's exact
                     // bytes.
                     j.erase("rollback_origin");
                     return j.dump();
                 },
                 nullptr},
        ReadCase{"array_form",
                 [](const Binding& b) {
                     auto j = nlohmann::ordered_json::parse(record_text(journal_record(b, 3, P::Verifying)));
                     // The values must keep the order of the record's members, since without names
                     // only the position identifies them.
                     nlohmann::ordered_json a = nlohmann::ordered_json::array();
                     for (const auto& [k, v] : j.items())
                         a.push_back(v);
                     return a.dump();
                 },
                 nullptr},
        ReadCase{"exactly_16384_bytes",
                 [](const Binding& b) {
                     std::string text = record_text(journal_record(b, 3, P::Prepared));
                     // The trailing spaces leave the JSON valid, so these two rows differ in size
                     // alone: 16384 bytes is the last size accepted.
                     text.resize(16384, ' ');
                     return text;
                 },
                 nullptr},
        ReadCase{"16385_bytes",
                 [](const Binding& b) {
                     std::string text = record_text(journal_record(b, 3, P::Prepared));
                     text.resize(16385, ' ');
                     return text;
                 },
                 "journal-size"},
        ReadCase{"not_json", [](const Binding&) { return std::string("{\"schema\":"); }, "journal-format"},
        ReadCase{"unknown_key",
                 [](const Binding& b) {
                     auto j = nlohmann::ordered_json::parse(record_text(journal_record(b, 3, P::Prepared)));
                     j["note"] = "x";
                     return j.dump();
                 },
                 "journal-format"},
        ReadCase{"unknown_phase",
                 [](const Binding& b) {
                     auto j = nlohmann::ordered_json::parse(record_text(journal_record(b, 3, P::Prepared)));
                     // The unknown name fails while the text is being parsed, so the stale
                     // checksum is not what gets reported.
                     j["phase"] = "Done";
                     return j.dump();
                 },
                 "journal-format"},
        ReadCase{"invalid_binding",
                 [](const Binding& b) {
                     Binding other = b;
                     // An update to the same version makes the binding invalid in itself. That is
                     // reported before the binding is compared with the transaction's, hence the
                     // different word from the next row.
                     other.new_version = other.old_version;
                     return record_text(journal_record(other, 3, P::Prepared));
                 },
                 "journal-version"},
        ReadCase{"binding_of_other_transaction",
                 [](const Binding& b) {
                     Binding other = b;
                     // The binding stays well formed and merely names another package. The row
                     // needs a fixture hash that does not already start with "f".
                     other.package_sha256[0] = 'f';
                     return record_text(journal_record(other, 3, P::Prepared));
                 },
                 "journal-binding"},
        ReadCase{"schema_3",
                 [](const Binding& b) {
                     JournalRecord r = journal_record(b, 3, P::Prepared);
                     r.schema = 3;
                     // The checksum is made anew, so the schema number is the only thing wrong.
                     r.checksum = *journal_checksum(r);
                     return record_text(r);
                 },
                 "journal-binding"},
        ReadCase{"sequence_0",
                 [](const Binding& b) { return record_text(journal_record(b, 0, P::Prepared)); },
                 "journal-binding"},
        ReadCase{"phase_edited_after_checksum",
                 [](const Binding& b) {
                     JournalRecord r = journal_record(b, 3, P::Prepared);
                     // The checksum is still the one for Prepared, and both phases are valid
                     // without an origin, so nothing else can reveal the edit.
                     r.phase = P::Quiescing;
                     return record_text(r);
                 },
                 "journal-checksum"},
        ReadCase{"rollback_without_origin",
                 [](const Binding& b) { return record_text(journal_record(b, 3, P::RollingBack)); },
                 "journal-rollback-origin"},
        ReadCase{
            "rollback_from_prepared",
            [](const Binding& b) { return record_text(journal_record(b, 3, P::RollingBack, P::Prepared)); },
            "journal-rollback-origin"},
        ReadCase{
            "origin_outside_rollback",
            [](const Binding& b) { return record_text(journal_record(b, 3, P::Verifying, P::Activating)); },
            "journal-rollback-origin"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(JournalTest, RefusesAJournalThatIsNoPlainFile) {
    const Transaction t = lock();
    std::filesystem::create_directory(journal_native());
    EXPECT_EQ(read_journal(t).error(), "journal-file");
    std::filesystem::remove(journal_native());
    // A link is refused for being a link, whatever it points to.
    std::filesystem::create_symlink("/etc/hostname", journal_native());
    EXPECT_EQ(read_journal(t).error(), "journal-file");
}

TEST_F(JournalTest, RemovesALeftOverNextFileButNotBeforeTheFirstRecord) {
    const Transaction t = lock();
    test::write_file(next_native(), "partial");
    // Before the first record there is no earlier transition that could have left this file
    // behind, so it is not removed.
    EXPECT_EQ(journal_transition(t, P::Prepared).error(), "journal-pending");
    std::filesystem::remove(next_native());
    advance(t, {P::Prepared});

    // Now that a record exists, the same file counts as the remains of an interrupted write and is
    // cleared away.
    test::write_file(next_native(), "partial");
    advance(t, {P::Quiescing});
    EXPECT_FALSE(std::filesystem::exists(next_native()));

    // Writing a record does not leave a directory behind, so this is refused and the journal stays
    // at its phase.
    std::filesystem::create_directory(next_native());
    EXPECT_EQ(journal_transition(t, P::BackingUp).error(), "journal-pending");
    EXPECT_EQ(current(t).phase, P::Quiescing);
}

struct WriteFault {
    const char* fault;
    const char* word;
};

TEST_F(JournalTest, AFailedWriteLeavesTheJournalAsItWas) {
    const Transaction t = lock();
    advance(t, {P::Prepared});
    const std::string before = test::read_file(journal_native());
    // The first three faults hit recovery.next before the move, the last one the move onto
    // recovery.json. Each step reports its own word, and the old record must survive byte for
    // byte.
    for (const WriteFault c : {WriteFault{"open|*recovery.next|io", "journal-write"},
                               WriteFault{"write|*recovery.next|io", "journal-write"},
                               WriteFault{"flush|*recovery.next|io", "journal-flush"},
                               WriteFault{"move|*recovery.json|access-denied", "journal-replace"}}) {
        SCOPED_TRACE(c.fault);
        ::setenv("VESKARA_TEST_FAULTS", c.fault, 1);
        const auto moved = journal_transition(t, P::Quiescing);
        ::unsetenv("VESKARA_TEST_FAULTS");
        // The variable is cleared before this line because a failing ASSERT leaves the test at
        // once and would otherwise keep the fault active for later tests.
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().text(), c.word);
        EXPECT_EQ(test::read_file(journal_native()), before);
    }
    // Whatever a failed write left behind, the next transition clears it and succeeds.
    advance(t, {P::Quiescing});
    // The four failed attempts took no sequence number: Prepared is 1 and Quiescing is 2.
    EXPECT_EQ(current(t).sequence, 2u);
}

// Kills a child in the middle of a transition and checks what the parent then finds.
class JournalCrash : public JournalTest, public testing::WithParamInterface<const char*> {};

TEST_P(JournalCrash, LeavesTheOldOrTheNewRecordAndTheNextStepSucceeds) {
    const Transaction t = lock();
    advance(t, {P::Prepared, P::Quiescing});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child shares the fixture's directory and lock with the parent. It must end by the kill
    // or by _exit, because a normal return would run the fixture's clean-up in the child as well.
    if (child == 0) {
        ::setenv("VESKARA_TEST_CRASH_POINT", GetParam(), 1);
        (void)journal_transition(t, P::BackingUp);
        ::_exit(0); // the crash point was not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An ordinary exit would mean that the crash point was not reached and the test had shown
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const JournalRecord after = current(t);
    ASSERT_TRUE(after.phase == P::Quiescing || after.phase == P::BackingUp);
    // Either record may be found, but whole: the old phase goes with sequence 2 and the new one
    // with 3.
    EXPECT_EQ(after.sequence, after.phase == P::Quiescing ? 2u : 3u);
    // The step that follows depends on which record survived, as repeating BackingUp is not the
    // next step after it.
    const Phase next = after.phase == P::Quiescing ? P::BackingUp : P::Activating;
    advance(t, {next});
    EXPECT_EQ(current(t).phase, next);
    // A recovery.next left by the killed child must be gone after the next transition.
    EXPECT_FALSE(std::filesystem::exists(next_native()));
}

INSTANTIATE_TEST_SUITE_P(Points, JournalCrash,
                         testing::Values("journal-before-replace", "journal-before-directory-flush"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dashes of the crash points are replaced.
                             std::string name = info.param;
                             for (char& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });

} // namespace
} // namespace vesk

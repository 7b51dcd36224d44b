/*
 * Prepares the state the transaction tests start from: a workspace, one transaction directory in
 * it, and a binding with a matching journal record. Set-up keeps both directories in the fixture,
 * lock() opens the transaction on them, and advance() then moves its journal on phase by phase.
 */
#include "support/transaction_fixture.h"

namespace vesk::test {

Binding test_binding(std::string id) {
    return Binding{
        std::move(id), "Tavrix", "C:\\Program Files\\Veskara\\tavrix.exe", std::string(64, 'e'), "1.5.6",
        "1.5.7",       true};
}

JournalRecord journal_record(const Binding& binding, std::uint64_t sequence, Phase phase,
                             std::optional<Phase> origin) {
    JournalRecord r;
    r.binding = binding;
    r.sequence = sequence;
    r.phase = phase;
    r.rollback_origin = origin;
    // The checksum comes last because it covers the fields set above; changing one of them
    // afterwards leaves a record whose checksum no longer fits.
    r.checksum = *journal_checksum(r);
    return r;
}

void TransactionTest::SetUp() {
    set_up_in(false);
}

void TransactionTest::set_up_in(bool real_workspace) {
    root_.make_directories(real_workspace ? "C:\\Program Files\\Common Files" : "C:\\ProgramData");
    auto workspace = real_workspace ? create_workspace_root()
                                    : create_or_open_private_directory("C:\\ProgramData\\Updates");
    ASSERT_TRUE(workspace) << workspace.error();
    auto directory = create_transaction_directory(*workspace, transaction_id);
    ASSERT_TRUE(directory) << directory.error();
    // The workspace is moved into the fixture only now, since creating the transaction directory
    // above still needed it.
    workspace_.emplace(std::move(*workspace));
    directory_.emplace(std::move(*directory));
}

Transaction TransactionTest::lock() {
    auto transaction = lock_transaction(directory_->path(), binding_);
    if (!transaction) {
        ADD_FAILURE() << "lock_transaction: " << transaction.error();
        // ADD_FAILURE only records the failure and there is no Transaction to return, so the run
        // has to stop here.
        std::abort();
    }
    return std::move(*transaction);
}

void TransactionTest::advance(const Transaction& transaction, std::initializer_list<Phase> phases) {
    for (const Phase phase : phases) {
        const auto moved = journal_transition(transaction, phase);
        // A refused phase returns from advance() only: later phases are not tried, but the calling
        // test goes on.
        ASSERT_TRUE(moved) << phase_word(phase) << ": " << moved.error();
    }
}

} // namespace vesk::test

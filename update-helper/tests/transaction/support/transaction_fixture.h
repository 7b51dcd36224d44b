// A fresh Windows root with a private workspace folder and one transaction directory in it; or,
// for the steps that check the workspace itself or work beside it, the real workspace root.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_windows_root.h"
#include "vesk_update_binding.h"
#include "vesk_update_journal.h"
#include "vesk_update_transaction.h"
#include "vesk_update_workspace.h"

namespace vesk::test {

inline constexpr char transaction_id[] = "0123456789abcdef0123456789abcdef";

Binding test_binding(std::string id = transaction_id);

// A record as the journal writer would make it, checksum included.
JournalRecord journal_record(const Binding& binding, std::uint64_t sequence, Phase phase,
                             std::optional<Phase> origin = std::nullopt);

class TransactionTest : public testing::Test {
protected:
    void SetUp() override;

    // Locks the transaction directory; fails the test when that fails.
    Transaction lock();
    // Moves a fresh transaction through the given phases.
    void advance(const Transaction& transaction, std::initializer_list<Phase> phases);
    std::string native(std::string_view windows_path) const { return root_.native(windows_path); }

    TempWindowsRoot root_;
    std::optional<PrivateDirectory> workspace_;
    std::optional<PrivateDirectory> directory_;
    Binding binding_ = test_binding();

protected:
    // The workspace and the transaction directory in it.
    void set_up_in(bool real_workspace);
};

// The workspace is the real root, "C:\Program Files\Common Files\Veskara\Updates".
class WorkspaceTransactionTest : public TransactionTest {
protected:
    void SetUp() override { set_up_in(true); }
};

} // namespace vesk::test

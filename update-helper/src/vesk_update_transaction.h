// An open, exclusively locked transaction directory together with its Binding.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_journal_record.h"
#include "vesk_update_phase.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class PrivateDirectory;

inline constexpr char transaction_lock_file_name[] = "update.lock";

// Owns the directory, its ancestors and "update.lock" (opened without sharing, so no other
// handle, in this process or another, can hold the transaction); closes them all when released.
// While it lives none of the directories on its path can be moved or deleted. Moved, never copied.
class Transaction {
public:
    Transaction(std::string path, platform::FileHandle directory, std::vector<platform::FileHandle> ancestors,
                platform::FileHandle lock, Binding binding);
    Transaction(Transaction&&) noexcept = default;
    Transaction& operator=(Transaction&&) noexcept = default;

    // The canonical "\\?\X:\..." path of the directory; every file is named by joining onto it.
    const std::string& path() const { return m_path; }
    const platform::FileHandle& directory() const { return m_directory; }
    const Binding& binding() const { return m_binding; }

    // path() \ name
    std::string file(std::string_view name) const;

private:
    std::string m_path;
    platform::FileHandle m_directory;
    std::vector<platform::FileHandle> m_ancestors;
    platform::FileHandle m_lock;
    Binding m_binding;
};

// Locks the directory at path (a fresh one, before its journal exists, or an existing one).
Result<Transaction> lock_transaction(std::string_view path, const Binding& binding);

// Opens an existing transaction, taking its Binding from the journal. directory stays the caller's.
Result<Transaction> open_transaction(const PrivateDirectory& directory);

// "journal-workspace" unless path, resolved, is the transaction's own directory.
Result<void> check_transaction_directory(const Transaction& transaction, std::string_view path);

// The current journal record when it stands in one of phases.
Result<JournalRecord> require_journal_phase(const Transaction& transaction, std::span<const Phase> phases);
// The same with the phases the step's gate admits.
Result<JournalRecord> require_journal_phase(const Transaction& transaction, JournalStep step);

} // namespace vesk

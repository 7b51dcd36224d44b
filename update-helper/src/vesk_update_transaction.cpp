/*
 * Turns a directory path and a Binding into a locked Transaction, and gates later steps on the
 * journal inside it. lock_transaction does the main work: it opens and checks the directories,
 * takes the lock file and reads the journal once before handing the object out. open_transaction
 * reaches the same point from a directory alone, with the Binding found in its journal. The
 * require_journal_phase functions read the journal from disk again on each call, so they judge the
 * phase as it stands now.
 */
#include "vesk_update_transaction.h"

#include "platform/canonical_path.h"
#include "platform/files.h"
#include "vesk_update_journal_record.h"
#include "vesk_update_workspace.h"

#include <algorithm>

namespace vesk {

Transaction::Transaction(std::string path, platform::FileHandle directory,
                         std::vector<platform::FileHandle> ancestors, platform::FileHandle lock,
                         Binding binding)
    : m_path(std::move(path)), m_directory(std::move(directory)), m_ancestors(std::move(ancestors)),
      m_lock(std::move(lock)), m_binding(std::move(binding)) {}

std::string Transaction::file(std::string_view name) const {
    return join_path(m_path, name);
}

Result<Transaction> lock_transaction(std::string_view path, const Binding& binding) {
    if (auto valid = validate_binding(binding); !valid)
        return valid.error();
    // Opens every directory from the drive root down to path itself and refuses links. The handles
    // end up in the Transaction; an early return closes them.
    auto ancestors = open_ancestors(path);
    if (!ancestors)
        return ancestors.error();
    const auto attrs = platform::attributes_no_follow(path);
    if (!attrs)
        return ErrorWord("workspace-open");
    if (!attrs->real_directory())
        return ErrorWord("workspace-link");
    auto canonical = platform::canonical_path(path);
    if (!canonical)
        return ErrorWord("workspace-open");

    auto directory = platform::open_directory(*canonical);
    if (!directory)
        return ErrorWord("workspace-open");
    // This answer comes from the handle the transaction keeps, not from a path lookup like the one
    // above.
    const auto directory_attrs = platform::attributes(*directory);
    if (!directory_attrs)
        return ErrorWord("workspace-open");
    if (!directory_attrs->real_directory())
        return ErrorWord("workspace-link");

    // Created empty the first time, never truncated, written or deleted; held without sharing.
    auto lock = platform::open_file(
        join_path(*canonical, transaction_lock_file_name),
        {platform::Access::ReadWrite, platform::Share::None, platform::Disposition::OpenAlways});
    // Every failure to open gets this word, whether another holder or something else caused it.
    if (!lock)
        return ErrorWord("workspace-locked");
    const auto lock_attrs = platform::attributes(*lock);
    if (!lock_attrs || lock_attrs->directory || lock_attrs->reparse_point) {
        return ErrorWord("workspace-lock");
    }

    Transaction transaction(std::move(*canonical), std::move(*directory), std::move(*ancestors),
                            std::move(*lock), binding);
    // Read only once the lock is held. A directory without a journal passes, which lets a fresh
    // one be locked; a journal that fails to read drops the transaction and its lock.
    if (const auto journal = read_journal_at(transaction.path(), transaction.binding()); !journal)
        return journal.error();
    return transaction;
}

Result<Transaction> open_transaction(const PrivateDirectory& directory) {
    // This read happens before the lock is held and serves only to learn the binding.
    // lock_transaction reads the journal again under the lock.
    const auto text = read_journal_file(join_path(directory.path(), journal_file_name));
    if (!text)
        return text.error();
    const auto record = parse_journal_record(*text);
    if (!record)
        return ErrorWord("journal-format");
    return lock_transaction(directory.path(), record->binding);
}

Result<void> check_transaction_directory(const Transaction& transaction, std::string_view path) {
    const auto canonical = platform::canonical_path(path);
    // A path that cannot be resolved gets the same word as one that resolves elsewhere.
    if (!canonical || *canonical != transaction.path())
        return ErrorWord("journal-workspace");
    return {};
}

Result<JournalRecord> require_journal_phase(const Transaction& transaction, std::span<const Phase> phases) {
    auto journal = read_journal_at(transaction.path(), transaction.binding());
    if (!journal)
        return journal.error();
    // A missing journal is no read error: the result holds an empty optional, which must be tested
    // before the phase is.
    if (!*journal)
        return ErrorWord("journal-missing");
    if (std::find(phases.begin(), phases.end(), (*journal)->phase) == phases.end()) {
        return ErrorWord("journal-operation-phase");
    }
    return std::move(**journal);
}

Result<JournalRecord> require_journal_phase(const Transaction& transaction, JournalStep step) {
    return require_journal_phase(transaction, step_phases(step));
}

} // namespace vesk

// The journal "recovery.json" of a transaction: its one current record, read strictly, and the
// transitions that replace it through "recovery.next" and a write-through move.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_phase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

class PrivateDirectory;
class Transaction;

inline constexpr std::uint32_t journal_schema = 2;
inline constexpr std::size_t max_journal_size = 16384;
inline constexpr char journal_file_name[] = "recovery.json";
inline constexpr char journal_next_file_name[] = "recovery.next";

// Fields in declaration order, which is also the order of the keys when written.
struct JournalRecord {
    std::uint32_t schema = journal_schema;
    Binding binding;
    std::uint64_t sequence = 0;
    Phase phase = Phase::Prepared;
    std::optional<Phase> rollback_origin; // present exactly in the rollback phases
    std::string checksum;
};

// SHA-256 of the compact array [schema, binding, sequence, phase, rollback_origin].
Result<std::string> journal_checksum(const JournalRecord& record);
Result<std::string> serialize_journal_record(const JournalRecord& record);
// Only the form: keys, types and phase words. Nothing for anything else.
std::optional<JournalRecord> parse_journal_record(std::string_view text);

// The bytes of a journal file: opened without following a link, sharing read only, bounded.
Result<std::string> read_journal_file(std::string_view path);

// Nothing when the transaction has no journal yet; otherwise the fully checked record.
Result<std::optional<JournalRecord>> read_journal(const Transaction& transaction);

Result<void> journal_transition(const Transaction& transaction, Phase next);

// Refuses new work while another transaction of the workspace is unfinished. own_id, when given,
// is the caller's own transaction, which the scan skips.
Result<void> check_pending_recoveries(const PrivateDirectory& root, std::optional<std::string_view> own_id);

} // namespace vesk

// One journal record: its form, its checksum, and how a journal file is read and checked. Below
// both the transaction and the journal's transitions, which use it.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_phase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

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

// The rollback origin is present exactly in the rollback phases, and is a phase a rollback can
// start from.
bool rollback_origin_ok(const JournalRecord& record);

// The bytes of a journal file: opened without following a link, sharing read only, bounded.
Result<std::string> read_journal_file(std::string_view path);

// The journal of the transaction directory at directory (its final path), checked against the
// expected Binding; nothing when it has no journal yet.
Result<std::optional<JournalRecord>> read_journal_at(std::string_view directory, const Binding& expected);

} // namespace vesk

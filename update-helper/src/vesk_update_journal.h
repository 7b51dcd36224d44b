// The journal "recovery.json" of a transaction: its one current record, read strictly, and the
// transitions that replace it through "recovery.next" and a write-through move.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_journal_record.h"
#include "vesk_update_phase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

class PrivateDirectory;
class Transaction;

// Nothing when the transaction has no journal yet; otherwise the fully checked record.
Result<std::optional<JournalRecord>> read_journal(const Transaction& transaction);

Result<void> journal_transition(const Transaction& transaction, Phase next);

// Refuses new work while another transaction of the workspace is unfinished. own_id, when given,
// is the caller's own transaction, which the scan skips.
Result<void> check_pending_recoveries(const PrivateDirectory& root, std::optional<std::string_view> own_id);

} // namespace vesk

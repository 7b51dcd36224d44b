// The recovery of an interrupted update ("--recover", the boot recovery task, and an apply run
// that failed before it touched the installation): the journal's phase decides what is undone.
// It never completes an update.
#pragma once

#include "vesk_update_error.h"
#include "vesk_update_outcome.h"

#include <string_view>

namespace vesk {

inline constexpr ErrorWord recovery_cause{"interrupted"};

// Rejected with "recovery-transaction-id", "journal-missing", "recovery-binding",
// "recovery-not-needed", "recovery-origin" or a step's word; RolledBack or RecoveryRequired with
// the cause "interrupted".
UpdateOutcome recover_worker(std::string_view transaction_id);

} // namespace vesk

// The result of an apply or recovery run and its printed form.
#pragma once

#include "vesk_update_error.h"

#include <optional>
#include <string>
#include <variant>

namespace vesk {

struct Committed {};

// The run ended without changing the installation.
struct Rejected {
    ErrorWord word;
};

// The old installation was restored; cause is the failure that started the rollback.
struct RolledBack {
    ErrorWord cause;
};

// The old installation could not be restored with certainty.
struct RecoveryRequired {
    ErrorWord cause;
    std::optional<ErrorWord> rollback;
    bool journal = true;
};

using UpdateOutcome = std::variant<Committed, Rejected, RolledBack, RecoveryRequired>;

// Committed, Rejected("w"), RolledBack { cause: "w" },
// RecoveryRequired { cause: "w", rollback: Some("r") | None, journal: true | false }
std::string format_outcome(const UpdateOutcome& outcome);

} // namespace vesk

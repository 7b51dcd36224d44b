// Journal phases, the legal transitions between them, and the phases each step may run in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vesk {

// The numeric value is the phase's order; the word is how it is written and reported.
enum class Phase : std::uint8_t {
    Prepared = 0,
    Quiescing = 1,
    BackingUp = 2,
    Activating = 3,
    Verifying = 4,
    Committed = 5,
    RollingBack = 6,
    RolledBack = 7,
    RecoveryRequired = 8,
};

std::string_view phase_word(Phase phase);
std::optional<Phase> parse_phase(std::string_view word);

bool is_rollback_phase(Phase phase);
// A rollback may only have started from one of these.
bool is_rollback_origin(Phase phase);
bool is_final_phase(Phase phase);

// Whether a journal standing in current (none: no journal yet) may move to next.
bool transition_allowed(std::optional<Phase> current, Phase next);

// Every step that requires the journal to stand in certain phases. The table in the source is the
// only place that says which phases those are.
enum class JournalStep : std::uint8_t {
    Launch,
    BuildHelperBundle,
    ApplyEntry,
    ApplyWorker,
    RegisterRecoveryTask,
    CreateBackup,
    PrepareApplyPlan,
    WritePackageTreeCache,
    BuildCandidateTree,
    ActivationTrees,
    Commit,
    ReadPackageTreeCache,
    PlanTreeSwap,
    RollbackSource,
    RollbackService,
    PublishFinalReceipt,
};

std::span<const Phase> step_phases(JournalStep step);

} // namespace vesk

/*
 * Holds the rules of the journal's phases as constant tables: the word for each phase, which phase
 * may follow which, and in which phases a step may run. The functions only look things up and keep
 * no state, so a rule is changed in its table. The predicates for rollback and final phases repeat
 * part of the transition table and must agree with it.
 */
#include "vesk_update_phase.h"

#include <algorithm>
#include <array>

namespace vesk {
namespace {

// The position of a word is the numeric value of its Phase, used in both directions by phase_word
// and parse_phase, so the order must follow the enumeration.
constexpr std::array<std::string_view, 9> phase_words = {
    "Prepared",  "Quiescing",   "BackingUp",  "Activating",       "Verifying",
    "Committed", "RollingBack", "RolledBack", "RecoveryRequired",
};

using P = Phase;

constexpr Phase after_none[] = {P::Prepared};
constexpr Phase after_prepared[] = {P::Quiescing};
constexpr Phase after_quiescing[] = {P::BackingUp, P::RollingBack};
constexpr Phase after_backing_up[] = {P::Activating, P::RollingBack};
constexpr Phase after_activating[] = {P::Verifying, P::RollingBack};
constexpr Phase after_verifying[] = {P::Committed, P::RollingBack};
// RollingBack may follow itself and RecoveryRequired leads back to it, so a rollback can be tried
// again.
constexpr Phase after_rolling_back[] = {P::RollingBack, P::RolledBack, P::RecoveryRequired};
constexpr Phase after_recovery_required[] = {P::RollingBack};

// An empty from means that there is no current phase yet; only Prepared may come then.
struct Transition {
    std::optional<Phase> from;
    std::span<const Phase> to;
};

// Committed and RolledBack are final: they have no row, so nothing follows them.
constexpr std::array<Transition, 8> transitions = {{
    {std::nullopt, after_none},
    {P::Prepared, after_prepared},
    {P::Quiescing, after_quiescing},
    {P::BackingUp, after_backing_up},
    {P::Activating, after_activating},
    {P::Verifying, after_verifying},
    {P::RollingBack, after_rolling_back},
    {P::RecoveryRequired, after_recovery_required},
}};

constexpr Phase prepared[] = {P::Prepared};
constexpr Phase quiescing[] = {P::Quiescing};
constexpr Phase backing_up[] = {P::BackingUp};
constexpr Phase activating[] = {P::Activating};
constexpr Phase verifying[] = {P::Verifying};
constexpr Phase activating_or_rollback[] = {P::Activating, P::RollingBack, P::RecoveryRequired};
constexpr Phase rollback[] = {P::RollingBack, P::RecoveryRequired};
constexpr Phase final_phases[] = {P::Committed, P::RolledBack};

struct Gate {
    JournalStep step;
    std::span<const Phase> phases;
};

using S = JournalStep;

constexpr std::array<Gate, 16> gates = {{
    {S::Launch, prepared},
    {S::BuildHelperBundle, prepared},
    {S::ApplyEntry, quiescing},
    {S::ApplyWorker, quiescing},
    {S::RegisterRecoveryTask, quiescing},
    {S::CreateBackup, backing_up},
    {S::PrepareApplyPlan, backing_up},
    {S::WritePackageTreeCache, activating},
    {S::BuildCandidateTree, activating},
    {S::ActivationTrees, activating},
    {S::Commit, verifying},
    {S::ReadPackageTreeCache, activating_or_rollback},
    {S::PlanTreeSwap, activating_or_rollback},
    {S::RollbackSource, rollback},
    {S::RollbackService, rollback},
    {S::PublishFinalReceipt, final_phases},
}};

} // namespace

std::string_view phase_word(Phase phase) {
    return phase_words[static_cast<std::size_t>(phase)];
}

// The match is exact, case included; an unknown word gives nothing.
std::optional<Phase> parse_phase(std::string_view word) {
    for (std::size_t i = 0; i < phase_words.size(); ++i) {
        if (phase_words[i] == word)
            return static_cast<Phase>(i);
    }
    return std::nullopt;
}

bool is_rollback_phase(Phase phase) {
    return phase == P::RollingBack || phase == P::RolledBack || phase == P::RecoveryRequired;
}

// The same phases that lead into RollingBack in the table, without the rollback phases themselves.
// Prepared is not among them: its only successor is Quiescing.
bool is_rollback_origin(Phase phase) {
    return phase == P::Quiescing || phase == P::BackingUp || phase == P::Activating || phase == P::Verifying;
}

bool is_final_phase(Phase phase) {
    return phase == P::Committed || phase == P::RolledBack;
}

bool transition_allowed(std::optional<Phase> current, Phase next) {
    for (const Transition& t : transitions) {
        // Each phase has at most one row, so the first match decides. From Quiescing, BackingUp is
        // allowed and Verifying is not; Committed finds no row and gets false.
        if (t.from == current)
            return std::find(t.to.begin(), t.to.end(), next) != t.to.end();
    }
    return false;
}

std::span<const Phase> step_phases(JournalStep step) {
    for (const Gate& g : gates) {
        if (g.step == step)
            return g.phases;
    }
    // A step without a row gets an empty span, which contains no phase.
    return {};
}

} // namespace vesk

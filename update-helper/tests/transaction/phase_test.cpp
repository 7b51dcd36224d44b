/*
 * Checks the phase rules by walking whole ranges instead of samples: each pair of phases, each
 * phase word and each journal step. The loops cast integers to the enums, so they rely on phases
 * being numbered 0 to 8 and on PublishFinalReceipt being the last step.
 */
#include "vesk_update_phase.h"

#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using P = Phase;

TEST(PhaseTable, AllowsExactlyTheLegalTransitions) {
    // Pairs of current and next phase, with -1 for no phase yet. Phases 5 and 7 have no pair as a
    // start, so nothing may follow them.
    const std::set<std::pair<int, P>> allowed = {
        {-1, P::Prepared},        {0, P::Quiescing},   {1, P::BackingUp},   {1, P::RollingBack},
        {2, P::Activating},       {2, P::RollingBack}, {3, P::Verifying},   {3, P::RollingBack},
        {4, P::Committed},        {4, P::RollingBack}, {6, P::RollingBack}, {6, P::RolledBack},
        {6, P::RecoveryRequired}, {8, P::RollingBack},
    };
    for (int from = -1; from <= 8; ++from) {
        const std::optional<Phase> current =
            from < 0 ? std::nullopt : std::optional<Phase>(static_cast<Phase>(from));
        for (int to = 0; to <= 8; ++to) {
            const Phase next = static_cast<Phase>(to);
            SCOPED_TRACE(testing::Message() << from << " -> " << phase_word(next));
            // Compares both ways: an extra transition fails just like a missing one.
            EXPECT_EQ(transition_allowed(current, next), allowed.count({from, next}) == 1);
        }
    }
}

TEST(PhaseTable, WordsRoundTripAndUnknownWordsAreRefused) {
    for (int v = 0; v <= 8; ++v) {
        const Phase p = static_cast<Phase>(v);
        EXPECT_EQ(parse_phase(phase_word(p)), p);
    }
    EXPECT_EQ(phase_word(P::RecoveryRequired), "RecoveryRequired");
    EXPECT_FALSE(parse_phase("prepared"));
    EXPECT_FALSE(parse_phase(""));
}

TEST(PhaseTable, EveryStepHasItsGate) {
    // Both calls have to refer to the same storage, or begin and end would not form a range.
    EXPECT_EQ(std::vector<Phase>(step_phases(JournalStep::ReadPackageTreeCache).begin(),
                                 step_phases(JournalStep::ReadPackageTreeCache).end()),
              (std::vector<Phase>{P::Activating, P::RollingBack, P::RecoveryRequired}));
    for (int s = 0; s <= static_cast<int>(JournalStep::PublishFinalReceipt); ++s) {
        EXPECT_FALSE(step_phases(static_cast<JournalStep>(s)).empty()) << s;
    }
}

} // namespace
} // namespace vesk

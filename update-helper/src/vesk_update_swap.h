// The swap of the installation directory as a whole: the candidate built and verified beside it,
// two write-through renames in its parent, and the swap back that reads the four paths'
// combination to decide what is left to do.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_staging.h"
#include "vesk_update_tree.h"
#include "vesk_update_workspace.h"

#include <string>
#include <string_view>

namespace vesk {

class Transaction;

// The four paths of one transaction's swap, all in the installation's parent, whose chain of
// directories the plan holds open for its life. Moved, never copied.
struct SwapPlan {
    HeldDirectories parent_handles;
    Binding binding;
    std::string installation; // the host executable's directory
    std::string candidate;    // name + ".vxn-" + id + "-new"
    std::string previous;     // name + ".vxn-" + id + "-previous"
    std::string failed;       // name + ".vxn-" + id + "-failed"
};

// The trees a swap verifies against. The installed tree is what the installation holds after the
// forward swap, or the word met when it could not be read (a swap back that never needs it still
// succeeds).
struct SwapTrees {
    Result<ExpectedTree> installed;
    Binding binding;
    std::string backup_directory; // the transaction's "backup"; the caller keeps it open
    ExpectedTree backup;          // what the installation held before the swap
};

enum class PathState { Absent, Present };

Result<SwapPlan> plan_tree_swap(const Transaction& transaction);
Result<void> build_candidate_tree(const SwapPlan& plan, const Transaction& transaction,
                                  const StagedPackage& staged);
Result<SwapTrees> prepare_activation_trees(const Transaction& transaction, const PrivateDirectory& backup,
                                           const StagedPackage& staged);
Result<void> swap_trees_forward(const SwapPlan& plan, const Transaction& transaction, const SwapTrees& trees);
Result<SwapTrees> open_rollback_source(const Transaction& transaction, const PrivateDirectory& backup);
Result<void> swap_trees_back(const SwapPlan& plan, const Transaction& transaction, const SwapTrees& trees);

// Absent, or a plain directory that is not a link; "swap-tree-stat", "swap-tree-type" otherwise.
Result<PathState> path_state(std::string_view path);

// A rename without replacing, never a copy, written through to disk: from must be present and
// to absent ("swap-tree-state"); "swap-tree-move" when the rename fails.
Result<void> move_tree(std::string_view from, std::string_view to);

Result<void> verify_against_backup(const SwapTrees& trees, std::string_view path, const Binding& binding);
Result<void> verify_against_installed(const SwapTrees& trees, std::string_view path, const Binding& binding);

} // namespace vesk

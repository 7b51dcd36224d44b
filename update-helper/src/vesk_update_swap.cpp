/*
 * Replaces an installation directory by renaming whole trees beside it, and can put the old one
 * back. A plan derives the sibling paths from the journal's binding, the candidate is built at one
 * of them, and the forward swap renames the old tree away and the candidate into its place. The
 * way back keeps no record of progress of its own: it reads which of the paths exist and finishes
 * from there. The exported functions that take a transaction begin by asking the journal for their
 * step, and bindings are compared so that plan, trees and journal record describe the same update.
 */
#include "vesk_update_swap.h"

#include "platform/files.h"
#include "platform/test_hooks.h"
#include "vesk_update_backup.h"
#include "vesk_update_paths.h"
#include "vesk_update_rules.h"
#include "vesk_update_transaction.h"
#include "vesk_update_unicode.h"

namespace vesk {
namespace {

// The host executable's path from the Binding, through the service command rule.
Result<std::string> executable_of(const Binding& binding) {
    // The path goes through the command rule and comes back out, so one that the rule refuses ends
    // here with its error word instead of naming a directory to rename.
    return check_service_command(service_command_for(binding.executable));
}

// The host executable's file name. Both the candidate and the tree it is later checked against
// take the launcher's name from here, so the two agree as long as the binding is the same.
Result<std::string> launcher_name(const Binding& binding) {
    const auto executable = executable_of(binding);
    if (!executable)
        return executable.error();
    const std::string_view name = last_component(*executable);
    if (name.empty() || !utf8_code_points(name))
        return ErrorWord("tree-launcher");
    return std::string(name);
}

// A directory of the transaction with the expected last component.
Result<void> check_workspace_directory(const Transaction& transaction, std::string_view path,
                                       std::string_view name) {
    // The parent is checked as a directory of this transaction first, then the last component is
    // compared byte for byte, so a different letter case is refused.
    const auto parent = parent_path(path);
    if (!parent)
        return ErrorWord("tree-workspace");
    if (auto own = check_transaction_directory(transaction, *parent); !own)
        return own.error();
    const std::string_view last = last_component(path);
    if (!utf8_code_points(last) || last != name)
        return ErrorWord("tree-workspace");
    return {};
}

// Ties the staged package to the journalled update. Both values must match: the same version
// packed into a different archive has another digest and is refused.
Result<void> check_staged_binding(const StagedPackage& staged, const Binding& binding) {
    if (staged.version != binding.new_version || staged.sha256 != binding.package_sha256)
        return ErrorWord("tree-package-binding");
    return {};
}

// The plan is held by the caller and could stem from another transaction, so its binding is
// compared with the record the journal gives now, before any of its paths is used.
Result<void> require_plan_binding(const Transaction& transaction, JournalStep step, const SwapPlan& plan) {
    const auto record = require_journal_phase(transaction, step);
    if (!record)
        return record.error();
    if (!binding_equals(record->binding, plan.binding))
        return ErrorWord("swap-binding");
    return {};
}

// swap_trees_back unpacks these by position as i, n, p, f. All four have the same type, so a
// changed order would still compile and silently exchange their meanings.
struct SwapStates {
    PathState installation, candidate, previous, failed;
};

// One reading of all four paths. A file, a link or an unreadable entry at any of them fails the
// whole reading, so callers only have to reason about present and absent.
Result<SwapStates> swap_states(const SwapPlan& plan) {
    const auto i = path_state(plan.installation);
    if (!i)
        return i.error();
    const auto n = path_state(plan.candidate);
    if (!n)
        return n.error();
    const auto p = path_state(plan.previous);
    if (!p)
        return p.error();
    const auto f = path_state(plan.failed);
    if (!f)
        return f.error();
    return SwapStates{*i, *n, *p, *f};
}

constexpr PathState present = PathState::Present;
constexpr PathState absent = PathState::Absent;

} // namespace

Result<PathState> path_state(std::string_view path) {
    const auto attrs = platform::attributes_no_follow(path);
    if (!attrs) {
        // Only a definite "not found" counts as absent. Treating, say, a denied access as absent
        // would make the swap choose its moves from a wrong picture.
        if (attrs.error() == platform::SysError::NotFound)
            return PathState::Absent;
        return ErrorWord("swap-tree-stat");
    }
    if (attrs->real_directory())
        return PathState::Present;
    return ErrorWord("swap-tree-type");
}

Result<void> move_tree(std::string_view from, std::string_view to) {
    const auto source = path_state(from);
    const auto target = path_state(to);
    if (!source || *source != present || !target || *target != absent)
        return ErrorWord("swap-tree-state");
    // Something may appear at the target after the check above; without replacing, the rename then
    // fails instead of overwriting it. Writing through puts the first move of a swap on disk
    // before the second begins, which the recovery in swap_trees_back relies on.
    if (!platform::move_file(from, to, {.replace_existing = false, .write_through = true}))
        return ErrorWord("swap-tree-move");
    return {};
}

Result<SwapPlan> plan_tree_swap(const Transaction& transaction) {
    const auto record = require_journal_phase(transaction, JournalStep::PlanTreeSwap);
    if (!record)
        return record.error();
    const Binding& binding = record->binding;
    const auto executable = executable_of(binding);
    if (!executable)
        return executable.error();
    const auto installation = parent_path(*executable);
    if (!installation)
        return ErrorWord("swap-installation");
    const std::string_view name = last_component(*installation);
    // The directory about to be renamed must carry the service's name: "Host" matches "HOST", but
    // an executable lying directly in a differently named folder is refused, so that folder is
    // never moved as a whole.
    if (!utf8_code_points(name) || !equals_ignoring_ascii_case(name, binding.service_name))
        return ErrorWord("swap-installation");
    const auto parent = parent_path(*installation);
    if (!parent)
        return ErrorWord("swap-installation");
    auto handles = check_installation_parent(*parent);
    if (!handles)
        return handles.error();
    // Must come before the next step, which puts the transaction id into directory names.
    if (auto valid = validate_binding(binding); !valid)
        return valid.error();
    // With the directory "Host" and the id "t1" the base ends in "Host.vxn-t1", giving
    // "Host.vxn-t1-new", "Host.vxn-t1-previous" and "Host.vxn-t1-failed". Sharing one parent lets
    // each move be a plain rename.
    const std::string base = join_path(*parent, std::string(name) + ".vxn-" + binding.transaction_id);
    return SwapPlan{std::move(*handles), binding,         *installation, base + "-new",
                    base + "-previous",  base + "-failed"};
}

Result<void> build_candidate_tree(const SwapPlan& plan, const Transaction& transaction,
                                  const StagedPackage& staged) {
    if (auto own = require_plan_binding(transaction, JournalStep::BuildCandidateTree, plan); !own)
        return own.error();
    const std::string& staged_root = staged.directory.path();
    const auto staged_parent = parent_path(staged_root);
    if (!staged_parent)
        return ErrorWord("tree-workspace");
    if (auto own = check_transaction_directory(transaction, *staged_parent); !own)
        return own.error();
    if (last_component(staged_root) != staged_directory_name)
        return ErrorWord("tree-package-binding");
    if (auto bound = check_staged_binding(staged, plan.binding); !bound)
        return bound.error();
    // A tree at previous or failed shows that a swap under this id has already moved something, so
    // building is refused. The candidate's own path is left to create_candidate_directory.
    for (const auto& [path, wanted] : {std::pair{&plan.installation, present},
                                       std::pair{&plan.previous, absent}, std::pair{&plan.failed, absent}}) {
        const auto state = path_state(*path);
        if (!state)
            return state.error();
        if (*state != wanted)
            return ErrorWord("swap-tree-state");
    }
    const auto launcher = launcher_name(plan.binding);
    if (!launcher)
        return launcher.error();
    auto candidate = create_candidate_directory(plan.candidate);
    if (!candidate)
        return candidate.error();
    // From here on the returned tree counts, not staged.tree, since the launcher is placed under
    // its own name.
    const auto installed = copy_candidate_tree(staged_root, staged.tree, candidate->path(), *launcher);
    if (!installed)
        return installed.error();
    if (auto readable = make_tree_readable(std::move(*candidate), *installed); !readable)
        return readable.error();
    // Comes last, so a tree that could not be copied or made readable is not cached.
    return cache_package_tree(transaction, *installed);
}

Result<SwapTrees> prepare_activation_trees(const Transaction& transaction, const PrivateDirectory& backup,
                                           const StagedPackage& staged) {
    const auto record = require_journal_phase(transaction, JournalStep::ActivationTrees);
    if (!record)
        return record.error();
    const Binding& binding = record->binding;
    if (auto own = check_workspace_directory(transaction, backup.path(), backup_directory_name); !own)
        return own.error();
    if (auto own = check_workspace_directory(transaction, staged.directory.path(), staged_directory_name);
        !own)
        return own.error();
    if (auto bound = check_staged_binding(staged, binding); !bound)
        return bound.error();
    const auto launcher = launcher_name(binding);
    if (!launcher)
        return launcher.error();
    auto backup_tree = read_backup_index(backup.path(), binding);
    if (!backup_tree)
        return backup_tree.error();
    // The expectation is computed from the package and the launcher's name, not read from the
    // candidate on disk, so checking the candidate against it can reveal a difference.
    auto installed = expected_tree_with_launcher(staged.tree, *launcher);
    if (!installed)
        return installed.error();
    if (auto cached = cache_package_tree(transaction, *installed); !cached)
        return cached.error();
    return SwapTrees{std::move(*installed), binding, backup.path(), std::move(*backup_tree)};
}

Result<void> swap_trees_forward(const SwapPlan& plan, const Transaction& transaction,
                                const SwapTrees& trees) {
    if (auto own = require_plan_binding(transaction, JournalStep::BuildCandidateTree, plan); !own)
        return own.error();
    const auto states = swap_states(plan);
    if (!states)
        return states.error();
    if (states->installation != present || states->candidate != present || states->previous != absent ||
        states->failed != absent) {
        return ErrorWord("swap-tree-state");
    }
    // swap_trees_back will demand this same match from the old tree, so it is proved while nothing
    // has moved. A mismatch in either tree leaves the installation in place.
    if (auto old = verify_against_backup(trees, plan.installation, plan.binding); !old)
        return old.error();
    if (auto fresh = verify_against_installed(trees, plan.candidate, plan.binding); !fresh)
        return fresh.error();
    // If the second move fails or the process dies here, the installation is absent and previous
    // present, a state swap_trees_back repairs.
    if (auto moved = move_tree(plan.installation, plan.previous); !moved)
        return moved.error();
    platform::crash_point("swap-forward-between-moves");
    return move_tree(plan.candidate, plan.installation);
}

Result<SwapTrees> open_rollback_source(const Transaction& transaction, const PrivateDirectory& backup) {
    const auto record = require_journal_phase(transaction, JournalStep::RollbackSource);
    if (!record)
        return record.error();
    if (auto own = check_workspace_directory(transaction, backup.path(), backup_directory_name); !own)
        return own.error();
    auto backup_tree = read_backup_index(backup.path(), record->binding);
    if (!backup_tree)
        return backup_tree.error();
    // An unreadable backup index is fatal above, but an unreadable package tree is stored as its
    // error and surfaces only if verify_against_installed is called.
    return SwapTrees{read_package_tree(transaction), record->binding, backup.path(), std::move(*backup_tree)};
}

// Success means that the installation matches the backup. It can be called again after an
// interruption or after success: the finished state has no previous tree, so it only verifies.
Result<void> swap_trees_back(const SwapPlan& plan, const Transaction& transaction, const SwapTrees& trees) {
    if (auto own = require_plan_binding(transaction, JournalStep::RollbackSource, plan); !own)
        return own.error();
    const auto states = swap_states(plan);
    if (!states)
        return states.error();
    const auto [i, n, p, f] = *states;
    const Binding& binding = plan.binding;
    // The moves cannot produce this pair: the candidate has to become the installation before
    // anything goes to failed.
    if (n == present && f == present)
        return ErrorWord("swap-tree-state");
    if (i == present && p == present) {
        if (auto old = verify_against_backup(trees, plan.previous, binding); !old)
            return old.error();
        if (n == present || f == present)
            return ErrorWord("swap-tree-state");
        // A completed forward swap: the new tree goes aside, the old one back into place.
        if (auto fresh = verify_against_installed(trees, plan.installation, binding); !fresh)
            return fresh.error();
        // The new tree must leave first because move_tree refuses an occupied target. Stopping
        // after this move leaves previous and failed present, which the next branch completes.
        if (auto moved = move_tree(plan.installation, plan.failed); !moved)
            return moved.error();
        platform::crash_point("swap-back-between-moves");
        if (auto moved = move_tree(plan.previous, plan.installation); !moved)
            return moved.error();
        return verify_against_backup(trees, plan.installation, binding);
    }
    if (i == absent && p == present) {
        // A swap, forward or back, stopped between its two moves.
        if (auto old = verify_against_backup(trees, plan.previous, binding); !old)
            return old.error();
        // The candidate is still present if the forward swap stopped, failed if the swap back did.
        // Either way only the old tree has to move, and the other one stays where it is.
        if (auto moved = move_tree(plan.previous, plan.installation); !moved)
            return moved.error();
        return verify_against_backup(trees, plan.installation, binding);
    }
    // Without a previous tree, either nothing was moved yet or the old tree is already back. The
    // check tells these from a new tree whose predecessor is gone, which fails.
    if (i == present)
        return verify_against_backup(trees, plan.installation, binding);
    return ErrorWord("swap-old-tree-missing");
}

Result<void> verify_against_backup(const SwapTrees& trees, std::string_view path, const Binding& binding) {
    if (!binding_equals(binding, trees.binding))
        return ErrorWord("tree-binding");
    return verify_tree(path, trees.backup);
}

Result<void> verify_against_installed(const SwapTrees& trees, std::string_view path, const Binding& binding) {
    if (!binding_equals(binding, trees.binding))
        return ErrorWord("tree-binding");
    // The error put aside by open_rollback_source is reported here, where the tree is first
    // needed.
    if (!trees.installed)
        return trees.installed.error();
    return verify_tree(path, *trees.installed);
}

} // namespace vesk

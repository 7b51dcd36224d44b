/*
 * Locks byte 0 of the barrier file and turns a conflict into a word that names the other side.
 * Pruning and creating the sessions registry both run under the exclusive lock, so no other
 * barrier holder is active meanwhile. The lock lasts as long as the returned object.
 */
#include "vesk_update_barrier.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "vesk_update_bootstrap.h"
#include "vesk_update_paths.h"

namespace vesk {

Result<SessionBarrier> acquire_session_barrier(std::string_view root, bool exclusive) {
    auto chain = open_ancestors(root);
    if (!chain)
        return chain.error();
    // Sharing for reading and writing lets several holders open the file, so a conflict shows up
    // at the lock with its own word and not here as "barrier-open".
    auto lock = platform::open_file(
        join_path(root, session_barrier_file_name),
        {platform::Access::ReadWrite, platform::Share::ReadWrite, platform::Disposition::OpenAlways});
    if (!lock)
        return ErrorWord("barrier-open");
    const auto attributes = platform::attributes(*lock);
    if (!attributes)
        return ErrorWord("barrier-open");
    if (attributes->directory || attributes->reparse_point)
        return ErrorWord("barrier-file");
    const auto locked = exclusive ? platform::lock_byte_range(*lock, 0, 1)
                                  : platform::lock_byte_range(*lock, 0, 1, platform::LockMode::Shared);
    if (!locked) {
        if (locked.error() == platform::SysError::LockViolation) {
            return exclusive ? ErrorWord("update-sessions-active") : ErrorWord("update-in-progress");
        }
        return ErrorWord("barrier-lock");
    }
    return SessionBarrier{std::move(*chain), std::move(*lock)};
}

Result<UpdateBarrier> acquire_update_barrier(std::string_view root, const Identity& identity) {
    auto barrier = acquire_session_barrier(root, true);
    if (!barrier)
        return barrier.error();
    // Runs with the lock already held; if it fails, the local barrier is dropped and the lock
    // released.
    if (auto pruned = prune_session_owners(root, identity); !pruned)
        return pruned.error();
    return UpdateBarrier{std::move(*barrier), identity, std::string(root)};
}

Result<void> check_barrier_identity(const UpdateBarrier& barrier, std::string_view root,
                                    std::string_view service, std::string_view executable) {
    if (barrier.identity.service != service || barrier.identity.executable != executable ||
        !paths_equal(barrier.root, root)) {
        return ErrorWord("barrier-identity");
    }
    return {};
}

Result<void> initialize_sessions_registry(std::string_view root, const Identity& identity,
                                          const BootstrapImages& bootstrap) {
    // Checked before the barrier is taken, so a wrong executable fails without creating or locking
    // the barrier file.
    if (auto same = check_bootstrap_identity(bootstrap, identity.executable); !same)
        return same;
    auto barrier = acquire_session_barrier(root, true);
    if (!barrier)
        return barrier.error();
    // The local barrier keeps the lock until the creation has returned.
    return create_sessions_registry(root, identity);
}

} // namespace vesk

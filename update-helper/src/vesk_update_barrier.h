// The session barrier: a one-byte lock on "session-barrier.lock" in the workspace root, taken
// shared by operations that only need the installed host to stay unchanged and exclusively by
// those that change it. Nothing waits: a conflict is refused at once.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_error.h"
#include "vesk_update_sessions.h"
#include "vesk_update_workspace.h"

#include <string>
#include <string_view>

namespace vesk {

inline constexpr char session_barrier_file_name[] = "session-barrier.lock";

struct BootstrapImages;

// The held barrier: the lock file with byte 0 locked, and the root's directory chain. Dropping
// it closes the lock file (releasing the lock) and then the chain.
struct SessionBarrier {
    HeldDirectories chain;
    platform::FileHandle lock;
};

// An exclusive barrier granted after the registry was found without live owners.
struct UpdateBarrier {
    SessionBarrier barrier;
    Identity identity;
    std::string root;
};

// Words: the directory chain's, "barrier-open", "barrier-file", "update-sessions-active" (an
// exclusive request meets any holder), "update-in-progress" (a shared one meets an exclusive
// holder), "barrier-lock".
Result<SessionBarrier> acquire_session_barrier(std::string_view root, bool exclusive);

// The exclusive barrier, then a prune of the registry; its words pass through.
Result<UpdateBarrier> acquire_update_barrier(std::string_view root, const Identity& identity);

// Word: "barrier-identity".
Result<void> check_barrier_identity(const UpdateBarrier& barrier, std::string_view root,
                                    std::string_view service, std::string_view executable);

// Creates the registry under the exclusive barrier, after the identity's executable was found to
// be the verified bootstrap image. Words: "bootstrap-image", "bootstrap-identity", the barrier's
// and the creation's.
Result<void> initialize_sessions_registry(std::string_view root, const Identity& identity,
                                          const BootstrapImages& bootstrap);

} // namespace vesk

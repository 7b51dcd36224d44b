// The sessions registry "sessions.json" in the workspace root: the host's identity and the
// session owners, a checksummed record guarded by "sessions.lock" and replaced through
// "sessions.next". The helper creates it without owners and prunes owners whose processes have
// ended; it never adds one (the host's processes do, under the same lock protocol).
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_error.h"
#include "vesk_update_json.h"
#include "vesk_update_workspace.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

inline constexpr char sessions_file_name[] = "sessions.json";
inline constexpr char sessions_next_file_name[] = "sessions.next";
inline constexpr char sessions_lock_file_name[] = "sessions.lock";
inline constexpr std::uint32_t sessions_schema = 1;
inline constexpr std::size_t max_sessions_bytes = 2'097'152;
inline constexpr std::size_t max_session_owners = 4096;

// "service" and "executable"; equal when both texts are equal byte for byte.
struct Identity {
    std::string service;
    std::string executable;

    friend bool operator==(const Identity&, const Identity&) = default;
};

struct Owner {
    std::uint32_t pid = 0;
    std::uint64_t started = 0;
    std::string token; // 64 characters 0-9 a-f

    friend bool operator==(const Owner&, const Owner&) = default;
};

struct SessionsRecord {
    std::uint32_t schema = sessions_schema;
    Identity identity;
    std::vector<Owner> owners;
    std::string checksum;
};

// Held for one registry operation: "sessions.lock" opened without sharing, and the workspace
// root's directory chain. Members close in reverse order: the lock file first.
struct SessionsLock {
    HeldDirectories chain;
    platform::FileHandle lock;
    std::string root;
    Identity identity;
};

bool identity_equals(const Identity& a, const Identity& b);

// The lower-case hex SHA-256 of "[schema,identity,owners]" in compact JSON.
std::string sessions_checksum(const SessionsRecord& record);

// Word: "sessions-owner".
Result<void> validate_owner(const Owner& owner);

// Words: "sessions-identity", the service command rule's, the directory chain's,
// "sessions-locked", "sessions-stat", "sessions-file".
Result<SessionsLock> lock_sessions_registry(std::string_view root, const Identity& identity);

// Words: "sessions-not-initialized", "sessions-stat", "sessions-file", "sessions-read",
// "sessions-size", "sessions-format", "sessions-binding", "sessions-owner", "sessions-duplicate",
// "sessions-checksum".
Result<SessionsRecord> read_sessions_registry(const SessionsLock& lock);

// Stores the checksum in the record and replaces (or, with create, first writes) "sessions.json"
// through "sessions.next". The caller holds the lock. Words: "sessions-size", "sessions-pending",
// "sessions-write".
Result<void> write_sessions_registry(std::string_view root, SessionsRecord& record, bool create);

// A registry without owners, where none exists. Words: the lock's, "sessions-already-initialized",
// "sessions-read", and the write's.
Result<void> create_sessions_registry(std::string_view root, const Identity& identity);

// Drops owners whose processes have ended; "update-sessions-active" while a live one remains.
Result<void> prune_session_owners(std::string_view root, const Identity& identity);

// The registry must exist and be valid; nothing is returned.
Result<void> require_sessions_registry(std::string_view root, const Identity& identity);

// Whether the process with this id and creation time still runs. Words: "session-owner-unknown",
// "health-process-time".
Result<bool> process_is_running(std::uint32_t pid, std::uint64_t started);

} // namespace vesk

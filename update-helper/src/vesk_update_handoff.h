// The handoff between the three processes of an update: the pinned source files, the envelope
// and archive copies written into a new transaction, and the wait of the helper copy for the
// processes that started it.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_error.h"
#include "vesk_update_journal_record.h"
#include "vesk_update_phase.h"
#include "vesk_update_transaction.h"
#include "vesk_update_workspace.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr std::size_t max_envelope_file_size = 65536;
inline constexpr std::uint64_t max_handoff_archive_size = 2147483648; // 2 GiB
inline constexpr std::chrono::seconds parent_wait_bound{10};
inline constexpr std::chrono::milliseconds parent_poll_interval{50};

// One source file: every directory from the drive root down to its parent, and the file itself,
// all held open until the preparation ends.
struct LocalSource {
    std::string path;
    HeldDirectories ancestors;
    platform::FileHandle file;
};

struct LocalSources {
    LocalSource envelope;
    LocalSource archive;
};

// A transaction handed on by its id to a later process (the launch, the helper copy): the
// workspace root, the transaction's folder, the transaction and its journal record, which must be
// in a phase of step and bound to that id and to the built-in service. Words: "handoff-id",
// "handoff-binding" and those of the steps.
struct HandedTransaction {
    PrivateDirectory root;
    PrivateDirectory directory;
    Transaction transaction;
    JournalRecord record;
};
Result<HandedTransaction> open_handed_transaction(std::string_view transaction_id, JournalStep step);

// Words: "handoff-local-source", "handoff-read", open_ancestors' words.
Result<LocalSources> check_local_sources(std::string_view envelope_path, std::string_view archive_path);

// The envelope's text as read: at most 65,536 bytes of UTF-8. Words: "handoff-read",
// "handoff-envelope".
Result<std::string> read_envelope_file(std::string_view path);

// A byte copy of the archive, hashed on the way. Words: "handoff-size", "handoff-read",
// "handoff-write", "handoff-hash".
Result<void> write_handoff(std::string_view source, std::string_view destination, std::uint64_t size,
                           std::string_view sha256);

// Waits up to 10 s for the process to end; a zombie counts as ended. Words: "handoff-parent",
// "handoff-parent-busy", process_is_running's.
Result<void> wait_for_process_exit(std::uint32_t process_id, std::uint64_t process_start);

} // namespace vesk

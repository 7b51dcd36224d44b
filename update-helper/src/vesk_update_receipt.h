// The published receipt "latest.json" in "Veskara Update Status": the one file of the helper that
// other programs read. Writers exclude each other through "publication.lock" and replace the
// receipt by moving a finished temporary file from the transaction over it.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_error.h"
#include "vesk_update_phase.h"
#include "vesk_update_workspace.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

class Transaction;

inline constexpr char status_directory_name[] = "Veskara Update Status";
inline constexpr char receipt_file_name[] = "latest.json";
inline constexpr char publication_lock_file_name[] = "publication.lock";
inline constexpr std::uint32_t receipt_schema = 1;
inline constexpr std::size_t max_receipt_size = 16384;
inline constexpr std::chrono::milliseconds receipt_move_retry{25};
inline constexpr std::chrono::seconds receipt_move_bound{1};

// Members in this order, which is also the order of the keys when written.
struct Receipt {
    std::uint32_t schema = receipt_schema;
    std::string service;
    std::string transaction_id;
    std::string installation; // installation_digest of the executable
    std::string old_version;
    std::string new_version;
    Phase phase = Phase::Prepared;
    std::uint64_t sequence = 0;
    std::uint64_t updated = 0; // whole seconds since 1970
    std::string checksum;
};

// SHA-256 of the executable's path without "\\?\", in full Unicode lower case.
std::string installation_digest(std::string_view executable);
// Word: "receipt-format".
Result<std::string> receipt_checksum(const Receipt& receipt);

// Words: "receipt-format", "receipt-write", "receipt-acl", "receipt-publish".
Result<void> write_receipt(std::string_view temporary, std::string_view final_path, const Receipt& receipt);
// Words: "receipt-read", "receipt-size", "receipt-format", "receipt-binding", "version".
Result<Receipt> read_receipt(platform::FileHandle file, std::string_view expected_installation);

// The status directory with its chain from the drive root, held and checked.
Result<HeldDirectories> open_status_directory(std::string_view path);

// The receipt of the transaction's current journal record. Final: only a receipt of the same
// transaction that exists already is replaced.
Result<void> publish_receipt(const Transaction& transaction, bool final);
Result<void> publish_final_receipt(const Transaction& transaction);
// A failure only prints its line; the caller goes on.
void publish_receipt_or_retain_journal(const Transaction& transaction);
// On success the boot recovery task is removed; a failure only prints its line.
void publish_receipt_or_retain_task(const Transaction& transaction);

} // namespace vesk

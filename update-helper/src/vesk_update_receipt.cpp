/*
 * Projects a transaction's current journal record into a checksummed JSON receipt for other
 * programs. Publishing reads the journal, opens the checked status directory, takes the lock file
 * in it and, for a final receipt, first looks at what is published already. The text goes to a
 * temporary file in the transaction, is flushed and made readable, and is then moved over the old
 * receipt. Reading checks size, form, binding, checksum and versions in that order. The journal
 * remains the source, so two wrappers turn a failed publication into a printed line.
 */
#include "vesk_update_receipt.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "vesk_update_dacl.h"
#include "vesk_update_hex.h"
#include "vesk_update_journal.h"
#include "vesk_update_json.h"
#include "vesk_update_random.h"
#include "vesk_update_recovery_task.h"
#include "vesk_update_rules.h"
#include "vesk_update_sha256.h"
#include "vesk_update_transaction.h"
#include "vesk_update_tree.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <thread>

namespace vesk {
namespace {

constexpr char journal_retained_line[] = "Update result projection unavailable; private journal retained\n";
constexpr char task_retained_line[] = "Update result projection unavailable; boot recovery task retained\n";

// The checksum covers these nine values as a JSON array in this order, without the checksum
// itself. Adding, dropping or moving one changes the digest, and receipts published before would
// then be refused as receipt-binding.
Json receipt_values(const Receipt& r) {
    return Json::array({r.schema, r.service, r.transaction_id, r.installation, r.old_version, r.new_version,
                        std::string(phase_word(r.phase)), r.sequence, r.updated});
}

// Judges only the form: the keys, the types, the integer ranges and a known phase word. Nothing is
// returned for a malformed text, which read_receipt reports as receipt-format; what the values
// mean is checked there.
std::optional<Receipt> parse_receipt(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    const auto values =
        record_values(*json, {"schema", "service", "transaction_id", "installation", "old_version",
                              "new_version", "phase", "sequence", "updated", "checksum"});
    if (!values)
        return std::nullopt;
    // The indices follow the key list above, so v[6] is the phase word and v[9] the checksum. A
    // key added in the middle shifts every later index.
    const auto& v = *values;
    const auto schema = json_unsigned<std::uint32_t>(v[0]);
    auto service = json_string(v[1]);
    auto id = json_string(v[2]);
    auto installation = json_string(v[3]);
    auto old_version = json_string(v[4]);
    auto new_version = json_string(v[5]);
    const auto phase_text = json_string(v[6]);
    const auto sequence = json_unsigned<std::uint64_t>(v[7]);
    const auto updated = json_unsigned<std::uint64_t>(v[8]);
    auto checksum = json_string(v[9]);
    if (!schema || !service || !id || !installation || !old_version || !new_version || !phase_text ||
        !sequence || !updated || !checksum)
        return std::nullopt;
    const auto phase = parse_phase(*phase_text);
    if (!phase)
        return std::nullopt;
    return Receipt{*schema,
                   std::move(*service),
                   std::move(*id),
                   std::move(*installation),
                   std::move(*old_version),
                   std::move(*new_version),
                   *phase,
                   *sequence,
                   *updated,
                   std::move(*checksum)};
}

// Creates the missing status directory, private at first, then opened to readers while it is
// still proven empty.
Result<void> create_status_directory(std::string_view path) {
    auto created = create_candidate_directory(path);
    if (!created)
        return created.error();
    if (auto readable = make_tree_readable(std::move(*created), ExpectedTree{}); !readable)
        return readable.error();
    return {};
}

} // namespace

std::string installation_digest(std::string_view executable) {
    // Both spellings of a path must give one digest: \\?\C:\App\a.exe loses its first four
    // characters and is hashed like C:\App\a.exe.
    if (executable.size() > 3 && executable.starts_with("\\\\?\\"))
        executable.remove_prefix(4);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(executable.data(), static_cast<std::int32_t>(executable.size())));
    text.toLower(icu::Locale::getRoot());
    std::string lower;
    text.toUTF8String(lower);
    return sha256_hex(lower);
}

Result<std::string> receipt_checksum(const Receipt& receipt) {
    // A JSON exception, such as the one nlohmann throws for a string that is not valid UTF-8,
    // leaves here as an error word.
    try {
        return sha256_hex(write_json(receipt_values(receipt)));
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("receipt-format");
    }
}

Result<void> write_receipt(std::string_view temporary, std::string_view final_path, const Receipt& r) {
    std::string text;
    try {
        Json j;
        j["schema"] = r.schema;
        j["service"] = r.service;
        j["transaction_id"] = r.transaction_id;
        j["installation"] = r.installation;
        j["old_version"] = r.old_version;
        j["new_version"] = r.new_version;
        j["phase"] = std::string(phase_word(r.phase));
        j["sequence"] = r.sequence;
        j["updated"] = r.updated;
        j["checksum"] = r.checksum;
        text = write_json(j);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("receipt-format");
    }
    {
        // CreateNew refuses a temporary name that exists already. The flush comes before the move,
        // so that unwritten text is not published, and the block closes the unshared handle before
        // the rights are set and the file is moved.
        auto file = platform::open_file(
            temporary, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
        if (!file || !platform::write_all(*file, text) || !platform::flush(*file))
            return ErrorWord("receipt-write");
    }
    // The rights are set before the move, so that the receipt is readable from the moment it
    // appears under its final name.
    if (auto readable = set_readable_acl(temporary); !readable)
        return readable.error();
    // A reader holding the receipt open without delete sharing makes the move fail for a while.
    const auto first = std::chrono::steady_clock::now();
    // Tries at least once and goes on only for the three errors that an open file can cause. With
    // pauses of 25 ms and a bound of one second that is about 40 tries; another error ends the
    // loop at once.
    for (;;) {
        const auto moved =
            platform::move_file(temporary, final_path, {.replace_existing = true, .write_through = true});
        if (moved)
            return {};
        const auto error = moved.error();
        const bool retry = error == platform::SysError::AccessDenied ||
                           error == platform::SysError::SharingViolation ||
                           error == platform::SysError::LockViolation;
        if (!retry || std::chrono::steady_clock::now() - first >= receipt_move_bound)
            return ErrorWord("receipt-publish");
        std::this_thread::sleep_for(receipt_move_retry);
    }
}

Result<Receipt> read_receipt(platform::FileHandle file, std::string_view expected_installation) {
    const auto attrs = platform::attributes(file);
    if (!attrs)
        return ErrorWord("receipt-read");
    if (attrs->directory || attrs->reparse_point || attrs->size > max_receipt_size)
        return ErrorWord("receipt-size");
    // One byte more than the limit is asked for, so a file that grew after its attributes were
    // read shows up as 16385 bytes and is refused, not silently cut to the limit.
    const auto text = platform::read_up_to(file, max_receipt_size + 1);
    if (!text)
        return ErrorWord("receipt-read");
    if (text->size() > max_receipt_size)
        return ErrorWord("receipt-size");
    auto receipt = parse_receipt(*text);
    if (!receipt)
        return ErrorWord("receipt-format");
    // A well-formed receipt must still belong to the caller's installation and carry an id of 32
    // lower-case hex digits; zero is refused for both sequence and updated.
    if (receipt->schema != receipt_schema || receipt->service != "Tavrix" || receipt->sequence == 0 ||
        receipt->updated == 0 || !is_lower_hex(receipt->transaction_id, 32) ||
        receipt->installation != expected_installation) {
        return ErrorWord("receipt-binding");
    }
    // Computed again from the parsed values and not from the file's text, so the spacing between
    // keys has no influence.
    const auto checksum = receipt_checksum(*receipt);
    if (!checksum)
        return checksum.error();
    if (*checksum != receipt->checksum)
        return ErrorWord("receipt-binding");
    const auto new_version = parse_version(receipt->new_version);
    if (!new_version)
        return new_version.error();
    const auto old_version = parse_version(receipt->old_version);
    if (!old_version)
        return old_version.error();
    // The new version must be strictly higher: 1.4.0 to 1.5.0 passes, while an equal or lower one
    // is refused.
    if (!(*new_version > *old_version))
        return ErrorWord("receipt-binding");
    return std::move(*receipt);
}

// The parent is checked first and its handles stay in the returned list; the status directory's
// own handle is added as the last one.
Result<HeldDirectories> open_status_directory(std::string_view path) {
    const auto parent = parent_path(path);
    if (!parent)
        return ErrorWord("receipt-location");
    auto held = check_installation_parent(*parent);
    if (!held)
        return held.error();
    auto directory = platform::open_directory(path);
    if (!directory)
        return ErrorWord("receipt-directory");
    const auto attrs = platform::attributes(*directory);
    if (!attrs || !attrs->real_directory())
        return ErrorWord("receipt-directory");
    const auto rights = read_dacl_sddl(*directory);
    if (!rights)
        return rights.error();
    if (!check_dacl(*rights, false))
        return ErrorWord("tree-permissions");
    held->push_back(std::move(*directory));
    return std::move(*held);
}

// With final false, a missing status directory is created and an existing receipt is replaced
// unread. With final true, a missing directory or receipt, or one of another transaction, counts
// as success without a write, while a published receipt that fails its checks is an error and
// stays in place.
Result<void> publish_receipt(const Transaction& transaction, bool final) {
    const auto journal = read_journal(transaction);
    if (!journal)
        return journal.error();
    // The read can succeed and still find no record, so both layers are tested before the double
    // dereference below.
    if (!*journal)
        return ErrorWord("journal-missing");
    const JournalRecord& record = **journal;
    const auto root = open_workspace_root();
    if (!root)
        return root.error();
    // The expected directory is rebuilt from the id in the journal, which ties the record to the
    // place it was read from.
    if (auto own = check_transaction_directory(
            transaction, join_path(root->path(), "txn-" + record.binding.transaction_id));
        !own) {
        return own.error();
    }
    // Two levels up from the workspace root: a root of C:\Data\A\B puts the status directory
    // directly into C:\Data.
    const auto root_path = workspace_root();
    const auto parent = root_path ? parent_path(*root_path) : std::nullopt;
    const auto grandparent = parent ? parent_path(*parent) : std::nullopt;
    if (!grandparent)
        return ErrorWord("receipt-location");
    const std::string status = join_path(*grandparent, status_directory_name);

    const auto look = platform::attributes_no_follow(status);
    if (!look) {
        // Only a proven absence may lead to creation or to the early success; denied access, for
        // example, does not tell whether the directory exists.
        if (look.error() != platform::SysError::NotFound)
            return ErrorWord("receipt-directory");
        if (final)
            return {};
        if (auto created = create_status_directory(status); !created)
            return created.error();
    }
    const auto held = open_status_directory(status);
    if (!held)
        return held.error();

    // Held until the new receipt is in place; a second writer is refused at once.
    const auto lock = platform::open_file(
        join_path(status, publication_lock_file_name),
        {platform::Access::ReadWrite, platform::Share::None, platform::Disposition::OpenAlways});
    if (!lock)
        return ErrorWord("receipt-locked");
    // OpenAlways also accepts a lock file that was there before, so its kind and its rights are
    // checked after the open.
    const auto lock_attrs = platform::attributes(*lock);
    if (!lock_attrs || lock_attrs->directory || lock_attrs->reparse_point)
        return ErrorWord("receipt-locked");
    if (auto permitted = check_tree_permissions(*lock); !permitted)
        return permitted.error();

    const std::string digest = installation_digest(record.binding.executable);
    const std::string latest = join_path(status, receipt_file_name);
    // The lock is held by now, so another publisher cannot replace the receipt between this look
    // and the move.
    if (final) {
        auto existing = platform::open_file(latest, {platform::Access::Read, platform::Share::ReadWrite,
                                                     platform::Disposition::OpenExisting});
        if (!existing) {
            if (existing.error() == platform::SysError::NotFound)
                return {};
            return ErrorWord("receipt-read");
        }
        if (auto permitted = check_tree_permissions(*existing); !permitted)
            return permitted.error();
        const auto published = read_receipt(std::move(*existing), digest);
        if (!published)
            return published.error();
        if (published->transaction_id != record.binding.transaction_id)
            return {};
    }

    // A clock set before 1970 would give a negative count, which the unsigned field would turn
    // into a huge number.
    const auto now = platform::system_now();
    if (now < std::chrono::system_clock::time_point())
        return ErrorWord("receipt-clock");
    Receipt receipt;
    receipt.service = record.binding.service_name;
    receipt.transaction_id = record.binding.transaction_id;
    receipt.installation = digest;
    receipt.old_version = record.binding.old_version;
    receipt.new_version = record.binding.new_version;
    receipt.phase = record.phase;
    receipt.sequence = record.sequence;
    receipt.updated = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    // Computed last because it covers all the other members; a later change to one of them would
    // make read_receipt refuse the receipt.
    auto checksum = receipt_checksum(receipt);
    if (!checksum)
        return checksum.error();
    receipt.checksum = std::move(*checksum);
    // A new random name for each publication keeps CreateNew from meeting a file of an earlier
    // attempt.
    const auto name = "receipt-" + hex_string(random_bytes(16)) + ".next";
    return write_receipt(transaction.file(name), latest, receipt);
}

Result<void> publish_final_receipt(const Transaction& transaction) {
    if (const auto record = require_journal_phase(transaction, JournalStep::PublishFinalReceipt); !record)
        return record.error();
    return publish_receipt(transaction, true);
}

void publish_receipt_or_retain_journal(const Transaction& transaction) {
    if (!publish_receipt(transaction, false))
        std::fputs(journal_retained_line, stderr);
}

void publish_receipt_or_retain_task(const Transaction& transaction) {
    if (!publish_receipt(transaction, false)) {
        std::fputs(task_retained_line, stderr);
        return;
    }
    // Reached only once the receipt is in place. After a failure the task stays, and
    // recover_worker, run on the finished journal, tries to publish again before it removes the
    // task.
    remove_recovery_task(transaction);
}

} // namespace vesk

/*
 * Moves a transaction's journal from phase to phase and scans the workspace for transactions left
 * unfinished. A transition reads the current record, tests the step, builds the successor and
 * writes it to a second file, which is flushed and then moved over the journal; an interrupted
 * write therefore leaves the old record in place. The scan checks the form, binding and checksum
 * of the journals it reads before it looks at the phase, so a damaged one holds back new work as
 * well.
 */
#include "vesk_update_journal.h"

#include "platform/directory_listing.h"
#include "platform/files.h"
#include "platform/test_hooks.h"
#include "vesk_update_json.h"
#include "vesk_update_transaction.h"
#include "vesk_update_unicode.h"
#include "vesk_update_workspace.h"

namespace vesk {
namespace {

// The largest 64-bit value. One more would wrap to 0, a sequence that readers refuse.
constexpr std::uint64_t max_sequence = 18446744073709551615ull;

} // namespace

Result<std::optional<JournalRecord>> read_journal(const Transaction& transaction) {
    return read_journal_at(transaction.path(), transaction.binding());
}

Result<void> journal_transition(const Transaction& transaction, Phase next) {
    const auto current = read_journal(transaction);
    if (!current)
        return current.error();
    // No journal is passed on as an empty phase, so transition_allowed also decides which phase
    // may come first.
    const std::optional<Phase> from = *current ? std::optional<Phase>((*current)->phase) : std::nullopt;
    if (!transition_allowed(from, next))
        return ErrorWord("journal-transition");
    std::uint64_t sequence = 1;
    if (*current) {
        if ((*current)->sequence == max_sequence)
            return ErrorWord("journal-sequence");
        sequence = (*current)->sequence + 1;
    }

    // A "recovery.next" left by an interrupted write is removed; before the first record it can
    // only be foreign, so it is refused.
    const std::string next_path = transaction.file(journal_next_file_name);
    const auto pending = platform::attributes_no_follow(next_path);
    // An error other than NotFound leaves open whether the file exists, so the transition stops.
    if (!pending && pending.error() != platform::SysError::NotFound) {
        return ErrorWord("journal-pending");
    }
    if (pending) {
        if (!*current || pending->directory || pending->reparse_point) {
            return ErrorWord("journal-pending");
        }
        if (!platform::delete_file(next_path))
            return ErrorWord("journal-pending");
    }

    JournalRecord record;
    record.binding = transaction.binding();
    record.sequence = sequence;
    record.phase = next;
    // The origin is the phase in which rollback began: going from forward phase P to rollback
    // phase R1 stores P, and from R1 to R2 keeps P, not R1. The current record is used untested,
    // so transition_allowed must not admit a rollback phase as the first one.
    if (is_rollback_phase(next)) {
        record.rollback_origin = (*current)->rollback_origin ? (*current)->rollback_origin
                                                             : std::optional<Phase>((*current)->phase);
    }
    if (!rollback_origin_ok(record))
        return ErrorWord("journal-rollback-origin");
    // Set after the other fields are final, since it covers them all.
    auto checksum = journal_checksum(record);
    if (!checksum)
        return checksum.error();
    record.checksum = std::move(*checksum);
    const auto text = serialize_journal_record(record);
    if (!text)
        return text.error();
    // Readers refuse a larger file, so writing one would replace a readable journal with an
    // unreadable one.
    if (text->size() > max_journal_size)
        return ErrorWord("journal-size");

    {
        // CreateNew refuses a file that has appeared since the removal above. The inner scope
        // closes the handle before the move, as Windows does not rename a file held open without
        // delete sharing.
        auto file = platform::open_file(next_path, {platform::Access::Write, platform::Share::ReadWrite,
                                                    platform::Disposition::CreateNew});
        if (!file)
            return ErrorWord("journal-write");
        if (!platform::write_all(*file, *text))
            return ErrorWord("journal-write");
        // The contents must reach the disk before the name changes, or a power loss could leave
        // the journal's name on incomplete data.
        if (!platform::flush(*file))
            return ErrorWord("journal-flush");
    }
    platform::crash_point("journal-before-replace");
    // The move and the flush of the one directory that holds both names: a write-through move.
    if (!platform::move_file(next_path, transaction.file(journal_file_name),
                             {.replace_existing = true, .write_through = false})) {
        return ErrorWord("journal-replace");
    }
    platform::crash_point("journal-before-directory-flush");
    if (!platform::flush(transaction.directory()))
        return ErrorWord("journal-replace");
    return {};
}

Result<void> check_pending_recoveries(const PrivateDirectory& root, std::optional<std::string_view> own_id) {
    constexpr std::string_view prefix = "txn-";
    const auto names = platform::list_directory(root.handle());
    if (!names)
        return ErrorWord("journal-scan");
    for (const std::string& name : *names) {
        if (!utf8_code_points(name))
            return ErrorWord("journal-scan");
        if (!std::string_view(name).starts_with(prefix))
            continue;
        const std::string_view id = std::string_view(name).substr(prefix.size());
        // Other names are skipped, but one with the prefix and a malformed id stops the scan:
        // "txn-" must be followed by 32 lower-case hex digits.
        if (!is_lower_hex(id, 32))
            return ErrorWord("journal-scan");

        const auto directory = open_private_directory(join_path(root.path(), name));
        if (!directory)
            return directory.error();
        const std::string journal_path = join_path(directory->path(), journal_file_name);
        const auto attrs = platform::attributes_no_follow(journal_path);
        if (!attrs) {
            // A transaction without a journal never holds back other work.
            if (attrs.error() == platform::SysError::NotFound)
                continue;
            return ErrorWord("journal-read");
        }
        const auto text = read_journal_file(journal_path);
        if (!text)
            return text.error();
        const auto record = parse_journal_record(*text);
        if (!record)
            return ErrorWord("journal-format");
        if (auto valid = validate_binding(record->binding); !valid)
            return valid.error();
        if (!rollback_origin_ok(*record))
            return ErrorWord("journal-rollback-origin");
        // No expected binding is at hand here, so the directory name serves instead: the record's
        // transaction id must equal the text after "txn-".
        if (record->schema != journal_schema || record->binding.transaction_id != id ||
            record->sequence == 0) {
            return ErrorWord("journal-binding");
        }
        const auto checksum = journal_checksum(*record);
        if (!checksum)
            return checksum.error();
        if (*checksum != record->checksum)
            return ErrorWord("journal-binding");

        // Skipped only after the checks above, so the caller's own journal must be sound too.
        if (own_id && *own_id == id)
            continue;
        // A prepared or finished transaction does not block; the first one in any other phase ends
        // the scan with an error.
        if (record->phase == Phase::Prepared || is_final_phase(record->phase))
            continue;
        return ErrorWord("update-recovery-required");
    }
    return {};
}

} // namespace vesk

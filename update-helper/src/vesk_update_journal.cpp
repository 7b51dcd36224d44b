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

constexpr std::uint64_t max_sequence = 18446744073709551615ull;

Json origin_json(const std::optional<Phase>& origin) {
    return origin ? Json(std::string(phase_word(*origin))) : Json(nullptr);
}

// The rollback origin is present exactly in the rollback phases, and is a phase a rollback can
// start from.
bool rollback_origin_ok(const JournalRecord& record) {
    if (is_rollback_phase(record.phase) != record.rollback_origin.has_value())
        return false;
    return !record.rollback_origin || is_rollback_origin(*record.rollback_origin);
}

// Everything reading checks after the form: binding, schema, sequence, checksum, origin rule.
Result<void> check_record(const JournalRecord& record, const Binding& expected) {
    if (auto valid = validate_binding(record.binding); !valid)
        return valid.error();
    if (record.schema != journal_schema || record.sequence == 0 ||
        !binding_equals(record.binding, expected)) {
        return ErrorWord("journal-binding");
    }
    const auto checksum = journal_checksum(record);
    if (!checksum)
        return checksum.error();
    if (*checksum != record.checksum)
        return ErrorWord("journal-checksum");
    if (!rollback_origin_ok(record))
        return ErrorWord("journal-rollback-origin");
    return {};
}

} // namespace

Result<std::string> read_journal_file(std::string_view path) {
    auto file = platform::open_file(
        path, {platform::Access::Read, platform::Share::Read, platform::Disposition::OpenExisting});
    if (!file)
        return ErrorWord("journal-read");
    const auto attrs = platform::attributes(*file);
    if (!attrs)
        return ErrorWord("journal-read");
    if (attrs->directory || attrs->reparse_point)
        return ErrorWord("journal-file");
    if (attrs->size > max_journal_size)
        return ErrorWord("journal-size");
    auto text = platform::read_up_to(*file, max_journal_size + 1);
    if (!text)
        return ErrorWord("journal-read");
    if (text->size() > max_journal_size)
        return ErrorWord("journal-size");
    return std::move(*text);
}

Result<std::string> journal_checksum(const JournalRecord& r) {
    try {
        const Json values[] = {Json(r.schema), serialize_binding(r.binding), Json(r.sequence),
                               Json(std::string(phase_word(r.phase))), origin_json(r.rollback_origin)};
        return record_checksum(values);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("journal-format");
    }
}

Result<std::string> serialize_journal_record(const JournalRecord& r) {
    try {
        Json j;
        j["schema"] = r.schema;
        j["binding"] = serialize_binding(r.binding);
        j["sequence"] = r.sequence;
        j["phase"] = std::string(phase_word(r.phase));
        j["rollback_origin"] = origin_json(r.rollback_origin);
        j["checksum"] = r.checksum;
        return write_json(j);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("journal-format");
    }
}

std::optional<JournalRecord> parse_journal_record(std::string_view text) {
    auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    // A missing rollback origin reads as none; every other key is required.
    if (json->is_object() && !json->contains("rollback_origin"))
        (*json)["rollback_origin"] = nullptr;
    const auto values =
        record_values(*json, {"schema", "binding", "sequence", "phase", "rollback_origin", "checksum"});
    if (!values)
        return std::nullopt;
    const auto& v = *values;
    const auto schema = json_unsigned<std::uint32_t>(v[0]);
    auto binding = deserialize_binding(v[1]);
    const auto sequence = json_unsigned<std::uint64_t>(v[2]);
    const auto phase_text = json_string(v[3]);
    auto checksum = json_string(v[5]);
    if (!schema || !binding || !sequence || !phase_text || !checksum)
        return std::nullopt;
    const auto phase = parse_phase(*phase_text);
    if (!phase)
        return std::nullopt;
    std::optional<Phase> origin;
    if (!v[4].is_null()) {
        const auto origin_text = json_string(v[4]);
        if (!origin_text)
            return std::nullopt;
        origin = parse_phase(*origin_text);
        if (!origin)
            return std::nullopt;
    }
    return JournalRecord{*schema, std::move(*binding), *sequence, *phase, origin, std::move(*checksum)};
}

Result<std::optional<JournalRecord>> read_journal(const Transaction& transaction) {
    const std::string path = transaction.file(journal_file_name);
    const auto attrs = platform::attributes_no_follow(path);
    if (!attrs) {
        if (attrs.error() == platform::SysError::NotFound)
            return std::optional<JournalRecord>();
        return ErrorWord("journal-read");
    }
    if (attrs->directory || attrs->reparse_point)
        return ErrorWord("journal-file");
    const auto text = read_journal_file(path);
    if (!text)
        return text.error();
    auto record = parse_journal_record(*text);
    if (!record)
        return ErrorWord("journal-format");
    if (auto checked = check_record(*record, transaction.binding()); !checked) {
        return checked.error();
    }
    return std::optional<JournalRecord>(std::move(*record));
}

Result<void> journal_transition(const Transaction& transaction, Phase next) {
    const auto current = read_journal(transaction);
    if (!current)
        return current.error();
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
    if (is_rollback_phase(next)) {
        record.rollback_origin = (*current)->rollback_origin ? (*current)->rollback_origin
                                                             : std::optional<Phase>((*current)->phase);
    }
    if (!rollback_origin_ok(record))
        return ErrorWord("journal-rollback-origin");
    auto checksum = journal_checksum(record);
    if (!checksum)
        return checksum.error();
    record.checksum = std::move(*checksum);
    const auto text = serialize_journal_record(record);
    if (!text)
        return text.error();
    if (text->size() > max_journal_size)
        return ErrorWord("journal-size");

    {
        auto file = platform::open_file(next_path, {platform::Access::Write, platform::Share::ReadWrite,
                                                    platform::Disposition::CreateNew});
        if (!file)
            return ErrorWord("journal-write");
        if (!platform::write_all(*file, *text))
            return ErrorWord("journal-write");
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
        if (record->schema != journal_schema || record->binding.transaction_id != id ||
            record->sequence == 0) {
            return ErrorWord("journal-binding");
        }
        const auto checksum = journal_checksum(*record);
        if (!checksum)
            return checksum.error();
        if (*checksum != record->checksum)
            return ErrorWord("journal-binding");

        if (own_id && *own_id == id)
            continue;
        if (record->phase == Phase::Prepared || is_final_phase(record->phase))
            continue;
        return ErrorWord("update-recovery-required");
    }
    return {};
}

} // namespace vesk

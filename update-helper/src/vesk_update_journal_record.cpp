/*
 * Turns journal records into JSON text and back, and decides whether a record read from disk is
 * accepted. read_journal_at runs the whole path: attributes, bounded read, strict parse, then
 * check_record against the binding its caller expects. Writing and reading share journal_checksum,
 * which covers the other fields but not the checksum itself, so both sides must agree on the form
 * and order of those fields.
 */
#include "vesk_update_journal_record.h"

#include "platform/files.h"
#include "vesk_update_json.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_workspace.h"

namespace vesk {
namespace {

// An absent origin becomes null instead of being left out, so it keeps its place in both the file
// and the checksum.
Json origin_json(const std::optional<Phase>& origin) {
    return origin ? Json(std::string(phase_word(*origin))) : Json(nullptr);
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
    // Computed anew from the parsed fields, so a value changed in the file no longer matches the
    // stored checksum.
    if (*checksum != record.checksum)
        return ErrorWord("journal-checksum");
    if (!rollback_origin_ok(record))
        return ErrorWord("journal-rollback-origin");
    return {};
}

} // namespace

bool rollback_origin_ok(const JournalRecord& record) {
    // The comparison fails both ways: a rollback phase without an origin, and another phase that
    // carries one.
    if (is_rollback_phase(record.phase) != record.rollback_origin.has_value())
        return false;
    return !record.rollback_origin || is_rollback_origin(*record.rollback_origin);
}

Result<std::string> read_journal_file(std::string_view path) {
    const auto file = open_plain_file(path, max_journal_size,
                                      {"journal-read", "journal-read", "journal-file", "journal-size"});
    if (!file)
        return file.error();
    // Asks for one byte more than allowed. A file that grew after it was opened then shows up as
    // too long, instead of being cut at the limit and parsed.
    auto text = platform::read_up_to(file->handle, max_journal_size + 1);
    if (!text)
        return ErrorWord("journal-read");
    if (text->size() > max_journal_size)
        return ErrorWord("journal-size");
    return std::move(*text);
}

Result<std::string> journal_checksum(const JournalRecord& r) {
    try {
        // The order of these values is part of the format; reordering them or adding one would
        // make existing journals fail their checksum.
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

// Covers the form alone, and gives nothing for any malformed text. Whether the values fit together
// is left to the caller, which must still check the binding, sequence, checksum and origin.
std::optional<JournalRecord> parse_journal_record(std::string_view text) {
    auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    // A missing rollback origin reads as none; every other key is required.
    if (json->is_object() && !json->contains("rollback_origin"))
        (*json)["rollback_origin"] = nullptr;
    // The indices below follow the order of this key list, v[0] for the schema up to v[5] for the
    // checksum, so the two must change together.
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
    // Null means no origin, and anything else must be a known phase word. A key that was missing
    // has become null by now and gives the same checksum as a written null.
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

Result<std::optional<JournalRecord>> read_journal_at(std::string_view directory, const Binding& expected) {
    const std::string path = join_path(directory, journal_file_name);
    const auto attrs = platform::attributes_no_follow(path);
    if (!attrs) {
        // The one failure that means no journal yet; others are errors, so that an unreadable
        // journal is not mistaken for a new transaction.
        if (attrs.error() == platform::SysError::NotFound)
            return std::optional<JournalRecord>();
        return ErrorWord("journal-read");
    }
    // The attributes are those of the entry itself, so a link is refused here and not followed to
    // a file elsewhere.
    if (attrs->directory || attrs->reparse_point)
        return ErrorWord("journal-file");
    const auto text = read_journal_file(path);
    if (!text)
        return text.error();
    auto record = parse_journal_record(*text);
    if (!record)
        return ErrorWord("journal-format");
    if (auto checked = check_record(*record, expected); !checked) {
        return checked.error();
    }
    return std::optional<JournalRecord>(std::move(*record));
}

} // namespace vesk

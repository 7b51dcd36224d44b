/*
 * Registers a scheduled task that runs the helper with "--recover" at boot, and deletes it once
 * the transaction is finished. Registration writes the XML definition, creates the task through
 * schtasks, reads it back and writes the marker as its last step. Removal reads the journal and
 * the marker, and passes the recorded digest to the delete, so a task whose definition differs
 * stays in place. Because the marker comes last, a run can stop with a task registered and no
 * marker; removal has its own path for that case. Both sides derive the task name from the
 * transaction id in the binding.
 */
#include "vesk_update_recovery_task.h"

#include "platform/files.h"
#include "platform/test_hooks.h"
#include "vesk_update_dacl.h"
#include "vesk_update_helper_bundle.h"
#include "vesk_update_journal.h"
#include "vesk_update_json.h"
#include "vesk_update_paths.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_sha256.h"
#include "vesk_update_task_tool.h"
#include "vesk_update_transaction.h"
#include "vesk_update_unicode.h"
#include "vesk_update_workspace.h"

#include <cstdio>
#include <optional>

namespace vesk {
namespace {

constexpr char retained_line[] = "Update recovery task retained for administrator review\n";
// The task schema's namespace, version 1.2, as the platform publishes it.
constexpr char task_namespace[] = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// Two codes mean that the task does not exist. Any other non-zero code is not proof of absence:
// ensure_recovery_task then reports "recovery-task-exists" and the delete reports
// "recovery-task-changed".
bool task_absent(std::uint32_t code) {
    return code == task_not_found_file || code == task_not_found_scheduler;
}

// The name ends up on a command line and in the XML, so callers first check that the id is 32
// lower-case hex digits.
std::string task_name(std::string_view id) {
    return std::string(recovery_task_prefix) + std::string(id);
}

// "/hresult" makes the exit code specific enough for task_absent to tell a missing task from
// another failure. "/xml" prints the definition, and this output is what gets hashed.
Result<TaskToolResult> query_task(std::string_view name) {
    return run_schtasks({"/query", "/tn", std::string(name), "/xml", "/hresult"});
}

// UTF-8 to UTF-16 little-endian, with the byte-order mark first.
std::optional<std::string> utf16le_with_bom(std::string_view text) {
    std::string out = "\xFF\xFE";
    for (std::size_t at = 0; at < text.size();) {
        const auto point = decode_utf8_at(text, at);
        // Malformed UTF-8 ends the conversion instead of being replaced, so the file never holds a
        // path that differs from the real one.
        if (!point)
            return std::nullopt;
        at += point->length;
        const auto unit = [&out](char32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>((u >> 8) & 0xFF);
        };
        if (point->value < 0x10000) {
            unit(point->value);
        } else {
            // Above U+FFFF a surrogate pair is needed. U+1F600 gives v = 0xF600, whose upper bits
            // 0x3D make 0xD83D and whose lower ten bits 0x200 make 0xDE00.
            const char32_t v = point->value - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

Result<void> write_new_file(const std::string& path, std::string_view bytes, ErrorWord word) {
    // CreateNew fails when the file exists, so a file left by an earlier run is not overwritten.
    // The flush belongs to success: the caller moves on to its next step only after it.
    auto file = platform::open_file(
        path, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!file || !platform::write_all(*file, bytes) || !platform::flush(*file))
        return word;
    return {};
}

// Checks the shape only; remove_task compares the schema number and the binding with what it
// expects.
std::optional<RecoveryTaskMarker> parse_marker(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"schema", "binding", "definition_sha256"});
    if (!values)
        return std::nullopt;
    // The values are taken by position, in the order of the names passed to record_values, so both
    // lists must change together.
    const auto schema = json_unsigned<std::uint32_t>((*values)[0]);
    auto binding = deserialize_binding((*values)[1]);
    auto digest = json_string((*values)[2]);
    if (!schema || !binding || !digest)
        return std::nullopt;
    return RecoveryTaskMarker{*schema, std::move(*binding), std::move(*digest)};
}

// Deletes the task when it is there and, with a recorded digest, its definition still has it; an
// absent task is already gone.
Result<void> delete_task_if_unchanged(const std::string& name, const std::optional<std::string>& digest) {
    const auto queried = query_task(name);
    if (!queried)
        return queried.error();
    if (task_absent(queried->exit_code))
        return {};
    // The digest covers the tool's output, as it did at registration, so both sides compare the
    // same form. Without a digest the name alone decides.
    if (queried->exit_code != 0 || (digest && sha256_hex(queried->out) != *digest))
        return ErrorWord("recovery-task-changed");
    // "/f" suppresses the confirmation prompt, which would otherwise wait for an answer.
    const auto deleted = run_schtasks({"/delete", "/tn", name, "/f", "/hresult"});
    if (!deleted)
        return deleted.error();
    if (deleted->exit_code != 0)
        return ErrorWord("recovery-task-remove");
    return {};
}

// Deletes the task named after the journal's own transaction when no marker records it: a
// registration whose marker was never written must not stay behind unnoticed.
Result<void> remove_unrecorded_task(const Binding& binding) {
    if (!is_lower_hex(binding.transaction_id, 32))
        return ErrorWord("recovery-task-id");
    return delete_task_if_unchanged(task_name(binding.transaction_id), std::nullopt);
}

// Checks in order that the transaction is finished, that the marker can be trusted to the extent
// of its permissions, and that it belongs to this journal; the delete comes last. A failure at any
// step leaves the task registered.
Result<void> remove_task(const Transaction& transaction) {
    const auto journal = read_journal(transaction);
    if (!journal)
        return journal.error();
    if (!*journal)
        return ErrorWord("journal-missing");
    const JournalRecord& record = **journal;
    // In the other phases the task may still be needed to recover after a restart, so it must not
    // be deleted yet.
    if (record.phase != Phase::Committed && record.phase != Phase::RolledBack)
        return ErrorWord("journal-operation-phase");
    const std::string marker_path = transaction.file(recovery_task_marker_file_name);
    auto marker_file = open_plain_file(
        marker_path, max_recovery_task_marker_size,
        {"recovery-task-marker", "recovery-task-marker", "recovery-task-marker", "recovery-task-marker"});
    // Only a marker that is really missing leads to the delete without a digest. One that exists
    // but cannot be opened is an error, since the recorded digest would otherwise be skipped.
    if (!marker_file) {
        const auto look = platform::attributes_no_follow(marker_path);
        if (!look && look.error() == platform::SysError::NotFound)
            return remove_unrecorded_task(record.binding);
        return marker_file.error();
    }
    // The permissions are read from the open handle, so they belong to the very file whose text is
    // parsed below.
    const auto rights = read_dacl_sddl(marker_file->handle);
    if (!rights)
        return rights.error();
    if (!check_dacl(*rights, false))
        return ErrorWord("tree-permissions");
    // Asks for one byte more than the limit: 16385 bytes read show that the file is too large,
    // without reading the rest.
    const auto text = platform::read_up_to(marker_file->handle, max_recovery_task_marker_size + 1);
    if (!text || text->size() > max_recovery_task_marker_size)
        return ErrorWord("recovery-task-marker");
    const auto marker = parse_marker(*text);
    if (!marker)
        return ErrorWord("recovery-task-marker");
    // A marker copied from another transaction fails here, before its id can select a task.
    if (marker->schema != recovery_task_marker_schema || !binding_equals(marker->binding, record.binding))
        return ErrorWord("recovery-task-binding");
    if (!is_lower_hex(marker->binding.transaction_id, 32))
        return ErrorWord("recovery-task-id");
    return delete_task_if_unchanged(task_name(marker->binding.transaction_id), marker->definition_sha256);
}

} // namespace

// Works byte by byte, which leaves multi-byte UTF-8 intact because its bytes are all 0x80 or
// above. "a&b" becomes "a&amp;b"; the ampersand this adds is not escaped again, since only the
// input is scanned.
std::string escape_xml_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

Result<std::string> build_task_xml(std::string_view transaction_id, std::string_view program_path) {
    if (!is_lower_hex(transaction_id, 32))
        return ErrorWord("recovery-task-id");
    const std::string name = task_name(transaction_id);
    if (!utf8_code_points(program_path))
        return ErrorWord("recovery-task-path");
    // The verbatim prefix is dropped for the task: "\\?\C:\Dir\helper.exe" gives the command
    // "C:\Dir\helper.exe" and the working directory "C:\Dir".
    std::string_view program = program_path;
    if (program.size() > 3 && program.starts_with("\\\\?\\"))
        program.remove_prefix(4);
    const std::size_t separator = program.rfind('\\');
    // Without a backslash there is no directory to name, and with one at position 0 the working
    // directory would be empty.
    if (separator == std::string_view::npos || separator == 0)
        return ErrorWord("recovery-task-path");
    const std::string_view working = program.substr(0, separator);
    const std::string id(transaction_id);
    // The header declares UTF-16 while this string is still UTF-8; ensure_recovery_task converts
    // it before writing. S-1-5-18 is the SYSTEM account. The task starts 30 seconds after boot,
    // may run for 15 minutes and is retried up to three times, one minute apart. The id needs no
    // escaping because it is plain hex.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + "<Task version=\"1.2\" xmlns=\"" +
           task_namespace + "\">\n" + "  <RegistrationInfo><Author>Veskara</Author><URI>" +
           escape_xml_text(name) + "</URI></RegistrationInfo>\n" +
           "  <Triggers><BootTrigger><Enabled>true</Enabled><Delay>PT30S</Delay></BootTrigger></Triggers>\n" +
           "  <Principals><Principal "
           "id=\"Recovery\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel>"
           "</Principal></Principals>\n" +
           "  "
           "<Settings><MultipleInstancesPolicy>IgnoreNew</"
           "MultipleInstancesPolicy><DisallowStartIfOnBatteries>"
           "false</DisallowStartIfOnBatteries>\n" +
           "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries><AllowHardTerminate>false"
           "</AllowHardTerminate>\n" +
           "    <StartWhenAvailable>true</StartWhenAvailable><RunOnlyIfNetworkAvailable>false"
           "</RunOnlyIfNetworkAvailable>\n" +
           "    <Enabled>true</Enabled><ExecutionTimeLimit>PT15M</ExecutionTimeLimit>\n" +
           "    <RestartOnFailure><Interval>PT1M</Interval><Count>3</Count></RestartOnFailure></Settings>\n" +
           "  <Actions Context=\"Recovery\"><Exec><Command>" + escape_xml_text(program) +
           "</Command><Arguments>--recover " + id + "</Arguments><WorkingDirectory>" +
           escape_xml_text(working) + "</WorkingDirectory></Exec></Actions>\n" + "</Task>";
}

// The order matters: everything that can be refused without side effects is checked first, then
// the definition is written, the task created and read back, and the marker written. No step is
// undone here when a later one fails.
Result<void> ensure_recovery_task(const Transaction& transaction, const HelperBundle& bundle) {
    const auto record = require_journal_phase(transaction, JournalStep::RegisterRecoveryTask);
    if (!record)
        return record.error();
    const Binding& binding = record->binding;
    if (!is_lower_hex(binding.transaction_id, 32))
        return ErrorWord("recovery-task-id");
    const std::string name = task_name(binding.transaction_id);
    const auto program = bundle_helper_path(bundle, transaction);
    if (!program)
        return program.error();
    const auto helper = parent_path(*program);
    // The helper lies one directory below the transaction directory, hence two parent steps from
    // the program path.
    const auto directory = helper ? parent_path(*helper) : std::nullopt;
    if (!directory)
        return ErrorWord("recovery-task-path");
    if (auto own = check_transaction_directory(transaction, *directory); !own)
        return own.error();

    const std::string marker_path = join_path(*directory, recovery_task_marker_file_name);
    if (const auto look = platform::attributes_no_follow(marker_path); look) {
        // Any marker blocks a second registration, since its digest describes the earlier task. A
        // lookup error other than NotFound does not count as absence.
        return ErrorWord("recovery-task-exists");
    } else if (look.error() != platform::SysError::NotFound) {
        return ErrorWord("recovery-task-marker");
    }
    const auto before = query_task(name);
    if (!before)
        return before.error();
    // An existing task of this name is neither adopted nor replaced.
    if (!task_absent(before->exit_code))
        return ErrorWord("recovery-task-exists");

    const auto definition = build_task_xml(binding.transaction_id, *program);
    if (!definition)
        return definition.error();
    const auto encoded = utf16le_with_bom(*definition);
    if (!encoded)
        return ErrorWord("recovery-task-write");
    const std::string definition_path = join_path(*directory, recovery_task_definition_file_name);
    if (auto written = write_new_file(definition_path, *encoded, "recovery-task-write"); !written)
        return written.error();
    if (!utf8_code_points(definition_path))
        return ErrorWord("recovery-task-path");

    const auto registered =
        run_schtasks({"/create", "/tn", name, "/xml", definition_path, "/ru", "SYSTEM", "/hresult"});
    if (!registered)
        return registered.error();
    if (registered->exit_code != 0)
        return ErrorWord("recovery-task-register");
    // The digest is taken from this output and not from the XML file, because the scheduler may
    // return the definition in another form than it was given.
    const auto read_back = query_task(name);
    if (!read_back)
        return read_back.error();
    if (read_back->exit_code != 0)
        return ErrorWord("recovery-task-verify");

    // A stop here leaves a task without a marker, the state that remove_unrecorded_task handles.
    platform::crash_point("recovery-task-before-marker");
    std::string marker;
    // Building or writing the JSON can throw; the exception becomes a word so that callers see a
    // Result like from the other steps.
    try {
        Json j;
        j["schema"] = recovery_task_marker_schema;
        j["binding"] = serialize_binding(binding);
        j["definition_sha256"] = sha256_hex(read_back->out);
        marker = write_json(j);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("recovery-task-marker");
    }
    return write_new_file(marker_path, marker, "recovery-task-marker");
}

// Returns nothing, so a failed removal cannot change the outcome of the finished update. The word
// from remove_task is dropped, and the same line is printed for each cause.
void remove_recovery_task(const Transaction& transaction) {
    platform::crash_point("recovery-task-before-removal");
    if (!remove_task(transaction))
        std::fputs(retained_line, stderr);
}

} // namespace vesk

// The boot recovery task: registered through the task tool from "recovery-task.xml" while an
// update is in flight, recorded with the digest of its definition as the tool read it back in
// the marker "recovery-task.json", and deleted again only while that definition is unchanged.
#pragma once

#include "vesk_update_binding.h"
#include "vesk_update_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

class Transaction;
struct HelperBundle;

inline constexpr char recovery_task_prefix[] = "\\Veskara-Update-Recovery-";
inline constexpr char recovery_task_definition_file_name[] = "recovery-task.xml";
inline constexpr char recovery_task_marker_file_name[] = "recovery-task.json";
inline constexpr std::uint32_t recovery_task_marker_schema = 1;
inline constexpr std::size_t max_recovery_task_marker_size = 16384;

struct RecoveryTaskMarker {
    std::uint32_t schema = recovery_task_marker_schema;
    Binding binding;
    std::string definition_sha256;
};

std::string escape_xml_text(std::string_view text);

// The definition's twelve lines, LF between them and none after the last.
// Words: "recovery-task-id", "recovery-task-path".
Result<std::string> build_task_xml(std::string_view transaction_id, std::string_view program_path);

// The journal must stand in Quiescing. Its words, those of the bundle and the tool, and this
// Part's "recovery-task-" words.
Result<void> ensure_recovery_task(const Transaction& transaction, const HelperBundle& bundle);

// Deletes the task of a finished transaction. Reports a failure only by printing the retention
// line; a task that stays registered is never a silent success.
void remove_recovery_task(const Transaction& transaction);

} // namespace vesk

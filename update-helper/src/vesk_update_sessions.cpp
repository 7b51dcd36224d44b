/*
 * Reads, checks and replaces the checksummed list of session owners, and decides whether a
 * recorded owner still runs. The public registry operations first take the lock, whose
 * SessionsLock carries the root and identity that the read is checked against, and keep it until
 * they return. Reading goes from size to format, binding, owners and checksum, so later steps can
 * rely on earlier ones. Writing fills a second file, flushes it and moves it over the registry, so
 * an interrupted write leaves the former registry in place.
 */
#include "vesk_update_sessions.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/test_hooks.h"
#include "vesk_update_binding.h"
#include "vesk_update_rules.h"

#include <chrono>
#include <set>

namespace vesk {
namespace {

constexpr std::size_t max_service_name = 128;
constexpr std::size_t token_length = 64;

// Accepts 1 to 128 characters, ASCII letters, digits, hyphen and underscore; the explicit ranges
// keep the answer independent of the locale.
bool service_name_allowed(std::string_view name) {
    if (name.empty() || name.size() > max_service_name)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// This shape goes into both the stored file and the checksum, so changing it makes existing
// registries fail to read.
Json identity_json(const Identity& identity) {
    return Json{{"service", identity.service}, {"executable", identity.executable}};
}

Json owners_json(const std::vector<Owner>& owners) {
    // Starting from an array keeps an empty owner list an array, which record_from insists on.
    Json array = Json::array();
    for (const Owner& owner : owners)
        array.push_back(Json{{"pid", owner.pid}, {"started", owner.started}, {"token", owner.token}});
    return array;
}

std::optional<Identity> identity_from(const Json& json) {
    const auto values = record_values(json, {"service", "executable"});
    if (!values)
        return std::nullopt;
    auto service = json_string((*values)[0]);
    auto executable = json_string((*values)[1]);
    if (!service || !executable)
        return std::nullopt;
    return Identity{std::move(*service), std::move(*executable)};
}

// Tests only that each value could be obtained; a pid or start time of zero is left for
// validate_owner to refuse.
std::optional<Owner> owner_from(const Json& json) {
    const auto values = record_values(json, {"pid", "started", "token"});
    if (!values)
        return std::nullopt;
    const auto pid = json_unsigned<std::uint32_t>((*values)[0]);
    const auto started = json_unsigned<std::uint64_t>((*values)[1]);
    auto token = json_string((*values)[2]);
    if (!pid || !started || !token)
        return std::nullopt;
    return Owner{*pid, *started, std::move(*token)};
}

// Checks the form alone: one bad owner rejects the whole text, while schema number, identity,
// limits and checksum are judged by read_sessions_registry.
std::optional<SessionsRecord> record_from(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"schema", "identity", "owners", "checksum"});
    if (!values)
        return std::nullopt;
    const auto schema = json_unsigned<std::uint32_t>((*values)[0]);
    auto identity = identity_from((*values)[1]);
    auto checksum = json_string((*values)[3]);
    const Json& owners = (*values)[2];
    if (!schema || !identity || !checksum || !owners.is_array())
        return std::nullopt;
    SessionsRecord record{*schema, std::move(*identity), {}, std::move(*checksum)};
    record.owners.reserve(owners.size());
    for (const Json& entry : owners) {
        auto owner = owner_from(entry);
        if (!owner)
            return std::nullopt;
        record.owners.push_back(std::move(*owner));
    }
    return record;
}

std::string serialize(const SessionsRecord& record) {
    return write_json(Json{{"schema", record.schema},
                           {"identity", identity_json(record.identity)},
                           {"owners", owners_json(record.owners)},
                           {"checksum", record.checksum}});
}

// A reparse point could lead to another place than the workspace root, so it is refused along with
// directories.
bool is_plain(const platform::FileAttributes& attributes) {
    return !attributes.directory && !attributes.reparse_point;
}

} // namespace

bool identity_equals(const Identity& a, const Identity& b) {
    return a == b;
}

// The checksum field itself is left out, so writer and reader can both compute the value from a
// record. It covers the parsed values, not the bytes of the file.
std::string sessions_checksum(const SessionsRecord& record) {
    const Json values[] = {Json(record.schema), identity_json(record.identity), owners_json(record.owners)};
    return record_checksum(values);
}

Result<void> validate_owner(const Owner& owner) {
    if (owner.pid == 0 || owner.started == 0 || !is_lower_hex(owner.token, token_length))
        return ErrorWord("sessions-owner");
    return {};
}

Result<SessionsLock> lock_sessions_registry(std::string_view root, const Identity& identity) {
    // Both parts of the identity are checked before the disk is touched, so a refused identity
    // leaves no lock file behind.
    if (!service_name_allowed(identity.service))
        return ErrorWord("sessions-identity");
    if (auto command = check_service_command(service_command_for(identity.executable)); !command)
        return command.error();
    auto chain = open_ancestors(root);
    if (!chain)
        return chain.error();
    // The first use creates the lock file. Without sharing, a second opener fails at once instead
    // of waiting, and other open failures give the same word.
    auto lock = platform::open_file(
        join_path(root, sessions_lock_file_name),
        {platform::Access::ReadWrite, platform::Share::None, platform::Disposition::OpenAlways});
    if (!lock)
        return ErrorWord("sessions-locked");
    // Asked of the open handle, so the answer concerns the very file that is locked.
    const auto attributes = platform::attributes(*lock);
    if (!attributes)
        return ErrorWord("sessions-stat");
    if (!is_plain(*attributes))
        return ErrorWord("sessions-file");
    return SessionsLock{std::move(*chain), std::move(*lock), std::string(root), identity};
}

Result<SessionsRecord> read_sessions_registry(const SessionsLock& lock) {
    auto file = platform::open_file(
        join_path(lock.root, sessions_file_name),
        {platform::Access::Read, platform::Share::Read, platform::Disposition::OpenExisting});
    if (!file)
        return ErrorWord("sessions-not-initialized");
    const auto attributes = platform::attributes(*file);
    if (!attributes)
        return ErrorWord("sessions-stat");
    if (!is_plain(*attributes))
        return ErrorWord("sessions-file");
    if (attributes->size > max_sessions_bytes)
        return ErrorWord("sessions-size");
    // Asking for one byte more than the limit, 2,097,153 in all, exposes a file that is larger
    // than its attributes said; a read capped at the limit would cut it off unnoticed.
    const auto text = platform::read_up_to(*file, max_sessions_bytes + 1);
    if (!text)
        return ErrorWord("sessions-read");
    if (text->size() > max_sessions_bytes)
        return ErrorWord("sessions-size");

    auto record = record_from(*text);
    if (!record)
        return ErrorWord("sessions-format");
    // A well-formed registry that belongs to another service or executable is refused here, before
    // its owners are looked at.
    if (record->schema != sessions_schema || !identity_equals(record->identity, lock.identity) ||
        record->owners.size() > max_session_owners) {
        return ErrorWord("sessions-binding");
    }
    // The views borrow their text from the record's owners, which must stay unchanged while the
    // set is in use.
    std::set<std::string_view> tokens;
    for (const Owner& owner : record->owners) {
        if (auto valid = validate_owner(owner); !valid)
            return valid.error();
        if (!tokens.insert(owner.token).second)
            return ErrorWord("sessions-duplicate");
    }
    if (sessions_checksum(*record) != record->checksum)
        return ErrorWord("sessions-checksum");
    return std::move(*record);
}

Result<void> write_sessions_registry(std::string_view root, SessionsRecord& record, bool create) {
    // The caller's record gets the new checksum even when a later step fails.
    record.checksum = sessions_checksum(record);
    const std::string text = serialize(record);
    if (text.size() > max_sessions_bytes)
        return ErrorWord("sessions-size");

    const std::string next = join_path(root, sessions_next_file_name);
    const auto left_over = platform::attributes_no_follow(next);
    if (left_over) {
        // A plain left-over is cleared, also on creation: the caller holds "sessions.lock" and has
        // found no "sessions.json", so it can only be the remains of a first write that died.
        if (!is_plain(*left_over) || !platform::delete_file(next))
            return ErrorWord("sessions-pending");
    } else if (left_over.error() != platform::SysError::NotFound) {
        // Only a definite "not found" counts as absence; other errors stop the write before
        // anything is created.
        return ErrorWord("sessions-pending");
    }

    auto file = platform::open_file(
        next, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!file)
        return ErrorWord("sessions-write");
    if (!platform::write_all(*file, text))
        return ErrorWord("sessions-write");
    platform::crash_point("sessions-next-written");
    // The content must reach the disk before the move, or a crash could leave the registry's name
    // on incomplete data.
    if (!platform::flush(*file))
        return ErrorWord("sessions-write");
    // The handle shares nothing, so it is closed before the file is renamed.
    file->reset();
    // On creation an existing registry makes the move fail instead of being overwritten. After a
    // failed move the next write clears the left-over.
    if (!platform::move_file(next, join_path(root, sessions_file_name),
                             {.replace_existing = !create, .write_through = true})) {
        return ErrorWord("sessions-write");
    }
    return {};
}

Result<void> create_sessions_registry(std::string_view root, const Identity& identity) {
    auto lock = lock_sessions_registry(root, identity);
    if (!lock)
        return lock.error();
    // The lock taken above stays held through the write, so no other holder can create the
    // registry between this check and the move.
    const auto existing = platform::attributes_no_follow(join_path(root, sessions_file_name));
    if (existing)
        return ErrorWord("sessions-already-initialized");
    if (existing.error() != platform::SysError::NotFound)
        return ErrorWord("sessions-read");
    SessionsRecord record{sessions_schema, identity, {}, {}};
    return write_sessions_registry(root, record, true);
}

Result<void> prune_session_owners(std::string_view root, const Identity& identity) {
    auto lock = lock_sessions_registry(root, identity);
    if (!lock)
        return lock.error();
    auto record = read_sessions_registry(*lock);
    if (!record)
        return record.error();
    std::vector<Owner> running;
    for (const Owner& owner : record->owners) {
        const auto alive = process_is_running(owner.pid, owner.started);
        // An owner whose state cannot be determined ends the operation before anything is written,
        // so it is never dropped as ended.
        if (!alive)
            return alive.error();
        if (*alive)
            running.push_back(owner);
    }
    // The running owners are a subset, so equal counts mean none ended and no write is needed.
    // With three owners and one ended, two are written back, and the call still reports active
    // sessions.
    if (running.size() != record->owners.size()) {
        record->owners = std::move(running);
        if (auto written = write_sessions_registry(root, *record, false); !written)
            return written;
    }
    // The verdict comes from the stored registry, read and validated again under the same lock.
    const auto again = read_sessions_registry(*lock);
    if (!again)
        return again.error();
    if (!again->owners.empty())
        return ErrorWord("update-sessions-active");
    return {};
}

Result<void> require_sessions_registry(std::string_view root, const Identity& identity) {
    // Even this check creates the lock file if it is absent.
    auto lock = lock_sessions_registry(root, identity);
    if (!lock)
        return lock.error();
    if (auto record = read_sessions_registry(*lock); !record)
        return record.error();
    return {};
}

// A process id can be reused, so the pair of id and creation time identifies the process.
Result<bool> process_is_running(std::uint32_t pid, std::uint64_t started) {
    const auto process = platform::open_process(pid);
    if (!process) {
        // Windows reports an id that belongs to no process this way; another failure, such as
        // denied access, proves nothing about the process.
        if (process.error() == platform::SysError::InvalidParameter)
            return false;
        return ErrorWord("session-owner-unknown");
    }
    const auto creation = platform::process_start_time(*process);
    if (!creation) {
        // Here an ended process no longer shows its creation time; on Windows it would, and the wait
        // below would then find it ended. Either way it is not running.
        const auto waited = platform::wait_for_exit(*process, std::chrono::milliseconds(0));
        if (waited && *waited == platform::WaitResult::Exited)
            return false;
        return ErrorWord("health-process-time");
    }
    if (*creation == 0)
        return ErrorWord("health-process-time");
    // Another creation time means the id now belongs to a later process, and the recorded one has
    // ended.
    if (*creation != started)
        return false;
    // An ended process can still be opened while someone holds a handle to it. A wait of zero
    // tells the two apart: timing out means it still runs.
    const auto waited = platform::wait_for_exit(*process, std::chrono::milliseconds(0));
    if (!waited)
        return ErrorWord("session-owner-unknown");
    return *waited == platform::WaitResult::TimedOut;
}

} // namespace vesk

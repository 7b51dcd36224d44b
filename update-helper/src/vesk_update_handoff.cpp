/*
 * Checks and copies what one process of an update passes to the next. Source paths must be plain
 * drive paths, and their directories and files stay open in the returned LocalSources. The
 * envelope is read whole as text, while the archive is streamed through a hash into a new file and
 * accepted only if size and hash both match. A later process can wait for an earlier one to end
 * and reopen the transaction by its id, which must agree with the journal record.
 */
#include "vesk_update_handoff.h"

#include "platform/files.h"
#include "platform/processes.h"
#include "vesk_update_binding.h"
#include "vesk_update_build_values.h"
#include "vesk_update_file_chunks.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_sessions.h"
#include "vesk_update_sha256.h"
#include "vesk_update_unicode.h"

#include <thread>

namespace vesk {
namespace {

// A drive letter, ":", "\" and then plain components only: no verbatim, UNC, device or
// drive-relative form, no "." or "..", no ":" (an alternate stream) and no "/".
bool is_plain_drive_path(std::string_view path) {
    // Four characters are the least that can hold a component, so a bare drive root is refused.
    if (path.size() < 4 || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
        path[1] != ':' || path[2] != '\\')
        return false;
    std::string_view rest = path.substr(3);
    for (;;) {
        // Without a further backslash, end is npos and the component is the whole rest. A doubled
        // or trailing backslash yields an empty component, so "C:\a\" passes "a" and then fails.
        const std::size_t end = rest.find('\\');
        const std::string_view component = rest.substr(0, end);
        if (component.empty() || component == "." || component == ".." ||
            component.find_first_of(":/") != std::string_view::npos)
            return false;
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

Result<LocalSource> check_local_source(std::string_view path) {
    if (!is_plain_drive_path(path))
        return ErrorWord("handoff-local-source");
    const auto parent = parent_path(path);
    if (!parent)
        return ErrorWord("handoff-local-source");
    // The directories are opened before the file and move into the result with it; dropping the
    // LocalSource releases them all.
    auto ancestors = open_ancestors(*parent);
    if (!ancestors)
        return ancestors.error();
    auto file = open_plain_file(path, std::nullopt,
                                {"handoff-read", "handoff-read", "handoff-local-source", "handoff-read"});
    if (!file)
        return file.error();
    return LocalSource{std::string(path), std::move(*ancestors), std::move(file->handle)};
}

} // namespace

Result<LocalSources> check_local_sources(std::string_view envelope_path, std::string_view archive_path) {
    auto envelope = check_local_source(envelope_path);
    if (!envelope)
        return envelope.error();
    auto archive = check_local_source(archive_path);
    if (!archive)
        return archive.error();
    return LocalSources{std::move(*envelope), std::move(*archive)};
}

Result<std::string> read_envelope_file(std::string_view path) {
    const auto file =
        open_plain_file(path, max_envelope_file_size,
                        {"handoff-read", "handoff-read", "handoff-envelope", "handoff-envelope"});
    if (!file)
        return file.error();
    // Asks for one byte more than allowed, so a file that grew after its size was checked shows up
    // as 65537 bytes and is refused instead of being cut short.
    auto text = platform::read_up_to(file->handle, max_envelope_file_size + 1);
    if (!text)
        return ErrorWord("handoff-read");
    if (text->size() > max_envelope_file_size || !utf8_code_points(*text))
        return ErrorWord("handoff-envelope");
    return std::move(*text);
}

Result<void> write_handoff(std::string_view source, std::string_view destination, std::uint64_t size,
                           std::string_view sha256) {
    if (size == 0 || size > max_handoff_archive_size)
        return ErrorWord("handoff-size");
    const auto from = open_plain_file(source, std::nullopt,
                                      {"handoff-read", "handoff-read", "handoff-size", "handoff-size"});
    if (!from)
        return from.error();
    // Compares the size found at opening, so a wrong archive is refused before the destination is
    // created.
    if (from->size != size)
        return ErrorWord("handoff-size");
    // CreateNew fails when the destination exists, so an earlier file is never overwritten, and no
    // other opener shares this one while it is written.
    const auto to = platform::open_file(
        destination, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!to)
        return ErrorWord("handoff-write");
    Sha256 sha;
    // The sink returns false only when a write fails, so this flag stands for
    // ChunkStop::SinkFailed below.
    bool written = true;
    const ChunkResult copied = read_chunks(from->handle, size, [&](std::string_view chunk) {
        sha.update(chunk.data(), chunk.size());
        written = static_cast<bool>(platform::write_all(*to, chunk));
        return written;
    });
    if (copied.stop == ChunkStop::ReadFailed)
        return ErrorWord("handoff-read");
    if (copied.stop == ChunkStop::OverLimit)
        return ErrorWord("handoff-size");
    if (!written)
        return ErrorWord("handoff-write");
    // The count can still fall short here if the source shrank after it was opened: the read then
    // ends normally with fewer bytes.
    if (copied.count != size || sha.hex() != sha256)
        return ErrorWord("handoff-hash");
    // Success is reported only once the flush has succeeded.
    if (!platform::flush(*to))
        return ErrorWord("handoff-write");
    return {};
}

Result<void> wait_for_process_exit(std::uint32_t process_id, std::uint64_t process_start) {
    // A process waiting for its own id would never see it end. The start time is required because
    // the system reuses process ids.
    if (process_id == 0 || process_start == 0 || process_id == platform::current_process_id())
        return ErrorWord("handoff-parent");
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        const auto running = process_is_running(process_id, process_start);
        if (!running)
            return running.error();
        if (!*running)
            return {};
        // The bound is tested after the query, so a process that has already ended is noticed even
        // at the limit, and at least one query is made.
        if (std::chrono::steady_clock::now() - begin >= parent_wait_bound)
            return ErrorWord("handoff-parent-busy");
        std::this_thread::sleep_for(parent_poll_interval);
    }
}

Result<HandedTransaction> open_handed_transaction(std::string_view transaction_id, JournalStep step) {
    // The id becomes part of a folder name below, so it must be 32 hex digits before any path is
    // built; that rules out separators and dots.
    if (!is_lower_hex(transaction_id, 32))
        return ErrorWord("handoff-id");
    auto root = open_workspace_root();
    if (!root)
        return root.error();
    auto directory = open_private_directory(join_path(root->path(), "txn-" + std::string(transaction_id)));
    if (!directory)
        return directory.error();
    auto transaction = open_transaction(*directory);
    if (!transaction)
        return transaction.error();
    auto record = require_journal_phase(*transaction, step);
    if (!record)
        return record.error();
    // The folder's name alone does not prove which transaction it holds, so the record inside must
    // name the same id and the built-in service.
    if (record->binding.transaction_id != transaction_id ||
        record->binding.service_name != host_service_name())
        return ErrorWord("handoff-binding");
    return HandedTransaction{std::move(*root), std::move(*directory), std::move(*transaction),
                             std::move(*record)};
}

} // namespace vesk

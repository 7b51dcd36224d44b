/*
 * Copies an installation tree into the transaction's backup directory, hashing each file on the
 * way, and writes an index of what was copied; the reading side turns that index back into the
 * tree the backup must hold. backup_installation checks the journal and the paths, then hands over
 * to create_backup. The index is written last, after the copies and subfolders are flushed, so a
 * backup without one is unfinished. Both sides apply the same path, collision, count and size
 * rules.
 */
#include "vesk_update_backup.h"

#include "platform/directory_listing.h"
#include "platform/files.h"
#include "platform/security.h"
#include "platform/test_hooks.h"
#include "vesk_update_dacl.h"
#include "vesk_update_file_chunks.h"
#include "vesk_update_json.h"
#include "vesk_update_paths.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_rules.h"
#include "vesk_update_sha256.h"
#include "vesk_update_transaction.h"
#include "vesk_update_unicode.h"

#include <algorithm>
#include <set>

namespace vesk {
namespace {

constexpr char library_file_name[] = "libtavrix.dll";

std::string relative_join(std::string_view directory, std::string_view name) {
    return directory.empty() ? std::string(name) : std::string(directory) + "/" + std::string(name);
}

// Every handle the copy keeps until the index is written: the source's chain from the drive
// root, then each directory below it (whose own ancestors are held already by then), then
// every copied file.
struct HeldSources {
    HeldDirectories top;
    std::vector<platform::FileHandle> directories;
    std::vector<platform::FileHandle> files;
    std::vector<platform::FileHandle> copies; // written, flushed together before the index
};

// Copies one file and returns its index entry. The hash is taken from the same chunks that are
// written, so it describes the bytes read from the source; the target is not read back.
Result<BackupEntry> copy_backup_file(const std::string& source_path, const std::string& target_path,
                                     std::string relative, std::uint64_t& total, HeldSources& held) {
    auto source = open_plain_file(source_path, std::nullopt,
                                  {"backup-open", "backup-stat", "backup-file", "backup-file"});
    if (!source)
        return source.error();
    const std::uint64_t size = source->size;
    // Comparing with what is left, instead of adding first, keeps the sum from overflowing, and
    // total never exceeds the limit, so the subtraction cannot wrap. With total at 2147483000, 648
    // bytes are left and a file of 649 is refused.
    if (size > max_backup_total_size - total)
        return ErrorWord("backup-size");
    total += size;
    if (size > max_backup_file_size)
        return ErrorWord("backup-size");
    auto target = platform::open_file(
        target_path, {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!target)
        return ErrorWord("backup-create");
    Sha256 sha;
    const ChunkResult copied = read_chunks(source->handle, size, [&](std::string_view chunk) {
        sha.update(chunk.data(), chunk.size());
        return static_cast<bool>(platform::write_all(*target, chunk));
    });
    if (copied.stop == ChunkStop::ReadFailed)
        return ErrorWord("backup-read");
    // The index records the size taken at opening, so a file that yields more or fewer bytes than
    // that fails the backup.
    if (copied.stop == ChunkStop::OverLimit || copied.count != size)
        return ErrorWord("backup-size");
    if (copied.stop == ChunkStop::SinkFailed)
        return ErrorWord("backup-write");
    held.files.push_back(std::move(source->handle));
    // The outcome is not looked at here; create_backup flushes every copy again and checks that
    // result before it writes the index.
    platform::start_flush(*target);
    held.copies.push_back(std::move(*target));
    return BackupEntry{std::move(relative), size, sha.hex()};
}

// The index as read; a null or missing binding is kept apart from a present one.
struct ReadIndex {
    BackupIndex index;
    bool has_binding = false;
};

// Checks form only and leaves the schema number, binding match, paths, limits and hashes to
// read_backup_index. The positions in v follow the key list given to record_values, so v[1] is the
// binding.
std::optional<ReadIndex> parse_backup_index(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"schema", "binding", "directories", "files"}, {"binding"});
    if (!values)
        return std::nullopt;
    const auto& v = *values;
    ReadIndex read;
    BackupIndex& index = read.index;
    const auto schema = json_unsigned<std::uint32_t>(v[0]);
    if (!schema || !v[2].is_array() || !v[3].is_array())
        return std::nullopt;
    index.schema = *schema;
    // A null binding leaves has_binding false and later gives "backup-binding", while a malformed
    // one fails the parse and gives "backup-index".
    if (!v[1].is_null()) {
        auto binding = deserialize_binding(v[1]);
        if (!binding)
            return std::nullopt;
        index.binding = std::move(*binding);
        read.has_binding = true;
    }
    for (const Json& directory : v[2]) {
        auto path = json_string(directory);
        if (!path)
            return std::nullopt;
        index.directories.push_back(std::move(*path));
    }
    for (const Json& file : v[3]) {
        const auto entry = record_values(file, {"path", "size", "sha256"});
        if (!entry)
            return std::nullopt;
        auto path = json_string((*entry)[0]);
        const auto size = json_unsigned<std::uint64_t>((*entry)[1]);
        auto sha256 = json_string((*entry)[2]);
        if (!path || !size || !sha256)
            return std::nullopt;
        index.files.push_back({std::move(*path), *size, std::move(*sha256)});
    }
    return read;
}

} // namespace

// The path is compared whole, so the index name is reserved only at the top, where the index
// itself is created; "sub/vesk-backup-index.json" passes. Case is ignored because another spelling
// would occupy the same name on a case-insensitive file system.
Result<void> check_backup_path(std::string_view path) {
    if (!check_relative_path(path) || path.find('\\') != std::string_view::npos ||
        equals_ignoring_ascii_case(path, backup_index_file_name) || path.ends_with('/')) {
        return ErrorWord("backup-path");
    }
    return {};
}

Result<platform::FileHandle> open_backup_source(std::string_view path) {
    auto file =
        open_plain_file(path, std::nullopt, {"backup-open", "backup-stat", "backup-file", "backup-file"});
    if (!file)
        return file.error();
    return std::move(file->handle);
}

std::string serialize_backup_index(const BackupIndex& index) {
    // Starts as an array so that a backup without files is written as [] and not as null, which
    // parse_backup_index would refuse.
    Json files = Json::array();
    for (const BackupEntry& entry : index.files) {
        Json item;
        item["path"] = entry.path;
        item["size"] = entry.size;
        item["sha256"] = entry.sha256;
        files.push_back(std::move(item));
    }
    Json j;
    j["schema"] = index.schema;
    j["binding"] = serialize_binding(index.binding);
    j["directories"] = index.directories;
    j["files"] = std::move(files);
    return write_json(j);
}

// Walks the source with an explicit stack. A directory is created in the backup before it is
// pushed, so a parent exists by the time its entries are copied. For "bin/a.dll", with "bin" the
// only directory, the first pass creates "bin", keeps its handle at index 0 and pushes both; the
// next pass lists through that handle and joins the name to "bin/a.dll".
Result<void> create_backup(std::string_view source, std::string_view backup, const Binding& binding) {
    if (auto valid = validate_binding(binding); !valid)
        return valid.error();
    HeldSources held;
    auto top = open_ancestors(source);
    if (!top)
        return top.error();
    held.top = std::move(*top);

    BackupIndex index;
    index.binding = binding;
    std::set<std::string> seen; // ASCII-lower-cased paths
    std::uint64_t total = 0;
    // Each directory still to list, with the index of its held handle (none for the source).
    struct Pending {
        std::string relative;
        // An index and not a pointer, since held.directories may reallocate as it grows.
        std::optional<std::size_t> handle;
    };
    std::vector<Pending> stack{{std::string(), std::nullopt}};
    // The private access rule a new directory of the backup inherits.
    const auto inherited = security_descriptor_from_sddl(private_sddl);
    if (!inherited)
        return inherited.error();

    while (!stack.empty()) {
        const Pending pending = std::move(stack.back());
        stack.pop_back();
        const std::string& directory = pending.relative;
        const auto listed =
            platform::list_directory(pending.handle ? held.directories[*pending.handle] : held.top.back());
        if (!listed)
            return ErrorWord("backup-list");
        for (const std::string& name : *listed) {
            if (!utf8_code_points(name))
                return ErrorWord("backup-path");
            std::string relative = relative_join(directory, name);
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (auto valid = check_backup_path(relative); !valid)
                return valid.error();
            // Two names that differ only in ASCII case would fall on one file where case is
            // ignored: "Data" and "data" both become "data", and the second is refused.
            if (!seen.insert(ascii_lower(relative)).second)
                return ErrorWord("backup-collision");
            // Directories and files count together: the 4096th entry passes, the 4097th fails
            // before anything is copied for it.
            if (seen.size() > max_backup_entries)
                return ErrorWord("backup-count");

            const std::string full = join_tree_path(source, relative);
            // Looked at without following, so a link is refused rather than copied or walked into,
            // which could lead outside the source or round in a circle.
            const auto attrs = platform::attributes_no_follow(full);
            if (!attrs)
                return ErrorWord("backup-stat");
            if (attrs->reparse_point)
                return ErrorWord("backup-link");
            const std::string target = join_tree_path(backup, relative);
            if (attrs->directory) {
                auto chain = open_ancestors(full);
                if (!chain)
                    return chain.error();
                // Only the directory's own handle is kept; the rest of the chain closes at the end
                // of this block, its directories being held from earlier passes.
                held.directories.push_back(std::move(chain->back()));
                if (!platform::create_directory(target, *inherited))
                    return ErrorWord("backup-create");
                index.directories.push_back(relative);
                stack.push_back({std::move(relative), held.directories.size() - 1});
                continue;
            }
            auto entry = copy_backup_file(full, target, std::move(relative), total, held);
            if (!entry)
                return entry.error();
            index.files.push_back(std::move(*entry));
        }
    }

    // Every copy reaches the disk before the index names it. Flushed together rather than one by
    // one as they are written: the first flush then writes most of the others' data with it.
    for (const platform::FileHandle& copy : held.copies) {
        if (!platform::flush(copy))
            return ErrorWord("backup-write");
    }
    // And so do the entries of the folders below the backup's top, which the index also names.
    for (const std::string& directory : index.directories) {
        if (!platform::flush_folder(join_tree_path(backup, directory)))
            return ErrorWord("backup-write");
    }
    // So far the order depends on the listing and the stack; sorting by bytes makes the index
    // independent of both, with "Z" before "a".
    std::sort(index.directories.begin(), index.directories.end());
    std::sort(index.files.begin(), index.files.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return a.path < b.path; });
    std::string text;
    try {
        text = serialize_backup_index(index);
    } catch (const nlohmann::json::exception&) {
        return ErrorWord("backup-index");
    }
    // read_backup_index refuses a larger index, so the backup fails now and not when it is needed.
    if (text.size() > max_backup_index_size)
        return ErrorWord("backup-index-size");
    platform::crash_point("backup-before-index");
    auto file = platform::open_file(
        join_path(backup, backup_index_file_name),
        {platform::Access::Write, platform::Share::None, platform::Disposition::CreateNew});
    if (!file || !platform::write_all(*file, text) || !platform::flush(*file))
        return ErrorWord("backup-index");
    // The top's copies and the index survive a power loss only with their folder's flush.
    if (!platform::flush_folder(backup))
        return ErrorWord("backup-index");
    return {};
}

// The executable comes from the journal's binding, not from the caller, and the given installation
// is accepted only when it is that executable's own directory. All these checks come before the
// backup directory is created.
Result<PrivateDirectory> backup_installation(std::string_view installation,
                                             const PrivateDirectory& transaction_directory,
                                             const Transaction& transaction) {
    if (auto own = check_transaction_directory(transaction, transaction_directory.path()); !own)
        return own.error();
    const auto record = require_journal_phase(transaction, JournalStep::CreateBackup);
    if (!record)
        return record.error();
    const auto executable = check_service_command(service_command_for(record->binding.executable));
    if (!executable)
        return executable.error();
    const auto executable_directory = parent_path(*executable);
    if (!executable_directory)
        return ErrorWord("backup-installation");
    // Both are resolved first so that two spellings of one directory compare equal.
    const auto given = resolve_canonical(installation, "backup-installation");
    const auto own = resolve_canonical(*executable_directory, "backup-installation");
    if (!given || !own || !paths_equal(*given, *own))
        return ErrorWord("backup-installation");

    // Neither image can be exchanged while the copy runs.
    auto host = open_backup_source(*executable);
    if (!host)
        return host.error();
    // Both handles live until this function returns, and create_backup can open the files again
    // because each open shares reading. A missing library stops the run before a backup directory
    // exists.
    auto library = open_backup_source(join_path(*executable_directory, library_file_name));
    if (!library)
        return library.error();

    auto backup = create_backup_directory(transaction_directory);
    if (!backup)
        return backup.error();
    if (auto copied = create_backup(installation, backup->path(), record->binding); !copied)
        return copied.error();
    return std::move(*backup);
}

// Reads only the index; the copied files are not opened here, so comparing them with the returned
// tree is up to the caller.
Result<ExpectedTree> read_backup_index(std::string_view backup, const Binding& expected) {
    if (auto valid = validate_binding(expected); !valid)
        return valid.error();
    auto file = open_plain_file(join_path(backup, backup_index_file_name), max_backup_index_size,
                                {"backup-open", "backup-stat", "backup-file", "backup-index-size"});
    if (!file)
        return file.error();
    // One byte more than allowed is asked for, so a file that has grown since its size was checked
    // shows itself: 4194304 bytes pass, 4194305 do not.
    const auto text = platform::read_up_to(file->handle, max_backup_index_size + 1);
    if (!text)
        return ErrorWord("backup-index");
    if (text->size() > max_backup_index_size)
        return ErrorWord("backup-index-size");
    const auto read = parse_backup_index(*text);
    if (!read)
        return ErrorWord("backup-index");
    const BackupIndex* index = &read->index;
    if (index->schema != backup_index_schema ||
        index->directories.size() + index->files.size() > max_backup_entries) {
        return ErrorWord("backup-index");
    }
    if (!read->has_binding || !binding_equals(index->binding, expected))
        return ErrorWord("backup-binding");

    // One set serves both lists, so a path cannot be a directory and a file at once, nor appear
    // twice in another case.
    std::set<std::string> seen;
    for (const std::string& path : index->directories) {
        if (auto valid = check_backup_path(path); !valid)
            return valid.error();
        if (!seen.insert(ascii_lower(path)).second)
            return ErrorWord("backup-collision");
    }
    for (const BackupEntry& entry : index->files) {
        if (auto valid = check_backup_path(entry.path); !valid)
            return valid.error();
        if (!seen.insert(ascii_lower(entry.path)).second)
            return ErrorWord("backup-collision");
    }
    std::uint64_t total = 0;
    ExpectedTree tree;
    for (const BackupEntry& entry : index->files) {
        if (entry.size > max_backup_file_size || !is_lower_hex(entry.sha256, 64))
            return ErrorWord("backup-index");
        // Sums without overflow as copy_backup_file does; once total reaches the limit, only empty
        // files still pass.
        if (entry.size > max_backup_total_size - total)
            return ErrorWord("backup-size");
        total += entry.size;
        tree.files[entry.path] = TreeFile{entry.size, entry.sha256};
    }
    tree.directories.insert(index->directories.begin(), index->directories.end());
    if (auto valid = validate_expected_tree(tree); !valid)
        return valid.error();
    return tree;
}

} // namespace vesk

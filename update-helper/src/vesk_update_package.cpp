/*
 * Checks a package archive in layers and derives from it the tree of files with their sizes and
 * digests. open_archive first ties the file to the manifest by size and SHA-256, then reads the
 * same handle as a ZIP, maps its entries with validate_archive_entries and their digests with
 * verify_package_sums. build_package_tree later joins both maps and computes just the digest of
 * the sums file, which cannot list itself. The first failed check ends the work with its error
 * word. The maps must be used with the reader they came from, because ArchiveFile refers to an
 * entry by index.
 */
#include "vesk_update_package.h"

#include "platform/file_position.h"
#include "platform/files.h"
#include "vesk_update_file_chunks.h"
#include "vesk_update_plain_file.h"
#include "vesk_update_rules.h"
#include "vesk_update_sha256.h"
#include "vesk_update_unicode.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vesk {
namespace {

constexpr std::string_view required_files[] = {"tavrix.exe", "libtavrix.dll", sums_file_name};
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// Reads an entry's content to the end, taking at most limit + 1 bytes.
struct EntryContent {
    std::string bytes;
    bool failed = false;
};

EntryContent read_entry(ZipEntry& entry, std::uint64_t limit) {
    EntryContent out;
    std::vector<char> buffer(hash_buffer_size);
    // The extra byte tells an entry that ends at the limit from a longer one: with limit 10, at
    // most 11 bytes come back, and 11 means too long.
    while (out.bytes.size() <= limit) {
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), limit + 1 - out.bytes.size());
        const std::int64_t n = entry.read(buffer.data(), want);
        if (n < 0) {
            out.failed = true;
            break;
        }
        if (n == 0)
            break;
        out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

// Splits the sums text into its non-empty lines, each without its line end.
std::vector<std::string_view> sums_lines(std::string_view text) {
    while (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline runs to the end of the text, and the emptied text then
        // ends the loop. "a\r\n\r\nb" gives "a" and "b".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

} // namespace

Result<HashedBytes> hash_file_bounded(const platform::FileHandle& file, std::uint64_t limit) {
    Sha256 sha;
    const ChunkResult read = read_chunks(file, limit, [&](std::string_view chunk) {
        sha.update(chunk.data(), chunk.size());
        return true;
    });
    if (read.stop == ChunkStop::ReadFailed)
        return ErrorWord("archive-read");
    // The callback accepts every chunk, so a stop that is neither the end nor a read failure is
    // reported as a size error.
    if (read.stop != ChunkStop::End)
        return ErrorWord("archive-size");
    return HashedBytes{sha.hex(), read.count};
}

Result<PackageArchive> open_archive(std::string_view path, const Manifest& manifest) {
    auto plain =
        open_plain_file(path, std::nullopt, {"archive-open", "archive-stat", "archive-file", "archive-size"});
    if (!plain)
        return plain.error();
    // A file of the wrong length is refused before any of it is hashed.
    if (plain->size != manifest.size)
        return ErrorWord("archive-size");
    platform::FileHandle file = std::move(plain->handle);
    const auto hashed = hash_file_bounded(file, manifest.size);
    if (!hashed)
        return hashed.error();
    if (hashed->count != manifest.size || hashed->sha256 != manifest.sha256) {
        return ErrorWord("archive-hash");
    }
    // Hashing has moved the position to the end of the file.
    if (!platform::seek_to_start(file))
        return ErrorWord("archive-seek");
    auto reader = ZipReader::open(file.native(), manifest.size);
    if (!reader)
        return ErrorWord("archive-zip");
    // The final slash keeps a folder whose name only begins like the root from matching.
    const std::string root = "Veskara-" + manifest.version + "/";
    auto files = validate_archive_entries(*reader, root);
    if (!files)
        return files.error();
    auto sums = verify_package_sums(*reader, *files);
    if (!sums)
        return sums.error();
    return PackageArchive{std::move(file), std::move(*reader), std::move(*files), std::move(*sums)};
}

Result<ArchiveFiles> validate_archive_entries(const ZipReader& reader, std::string_view root) {
    const std::uint64_t count = reader.entry_count();
    if (count < 1 || count > max_archive_entries)
        return ErrorWord("archive-count");
    // root must not be empty and must end with a slash, since its last character is cut off here.
    const std::string_view root_bare = root.substr(0, root.size() - 1);

    ArchiveFiles files;
    std::set<std::string> keys;
    std::set<std::string> folders; // lower-cased
    std::uint64_t total = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        const auto entry = reader.open_entry(index);
        if (!entry)
            return ErrorWord("archive-entry");
        const std::string& name = entry->name();
        if (auto checked = check_relative_path(name); !checked)
            return checked.error();
        if (entry->stored_name() != name)
            return ErrorWord("archive-encoding");
        // "bin/A.dll" and "BIN/a.dll" share one key, and so do a file "bin" and a folder "bin/";
        // the second of a pair is refused.
        if (!keys.insert(ascii_lower(without_trailing_slashes(name))).second) {
            return ErrorWord("archive-collision");
        }
        const bool directory = entry->is_directory();
        if (const auto mode = entry->unix_mode()) {
            // The top four bits of a Unix mode hold the file type: 0x4000 is a directory, 0x8000 a
            // regular file, and 0 means none was recorded. A symbolic link (0xA000) or a type that
            // contradicts is_directory is refused.
            const std::uint32_t type = *mode & 0xF000;
            if (type != 0 && type != (directory ? 0x4000u : 0x8000u))
                return ErrorWord("archive-link");
        }
        // The root folder's own entry adds nothing to the result. It is handled before the prefix
        // test, which demands at least one character after the root.
        if ((name == root || name == root_bare) && directory) {
            if (entry->size() != 0)
                return ErrorWord("archive-directory");
            continue;
        }
        if (name.size() <= root.size() || !name.starts_with(root))
            return ErrorWord("archive-root");
        const std::string relative(without_trailing_slashes(std::string_view(name).substr(root.size())));

        // Records every ancestor: "a/b/c.dll" adds "a/b" and then "a". The test slash > 0 keeps
        // slash - 1 from wrapping around.
        for (std::size_t slash = relative.rfind('/'); slash != std::string::npos && slash > 0;
             slash = relative.rfind('/', slash - 1)) {
            folders.insert(ascii_lower(std::string_view(relative).substr(0, slash)));
        }
        if (directory) {
            if (entry->size() != 0)
                return ErrorWord("archive-directory");
            folders.insert(ascii_lower(relative));
            continue;
        }
        if (entry->size() > max_tree_file_size)
            return ErrorWord("archive-size");
        total += entry->size(); // cannot overflow: both terms are bounded far below 2^63
        if (total > max_tree_total_size)
            return ErrorWord("archive-size");
        files.emplace(relative, ArchiveFile{index, entry->size()});
    }
    // Waits until all entries are seen, because a folder may become known after the file it
    // clashes with: "a" first, then "a/b.dll". Their keys differ, so the duplicate test above does
    // not catch this.
    for (const auto& [path, file] : files) {
        if (folders.count(ascii_lower(path)) != 0)
            return ErrorWord("archive-collision");
    }
    // The lookup is exact in case, so another spelling of a required name does not count.
    for (const std::string_view required : required_files) {
        if (files.find(std::string(required)) == files.end())
            return ErrorWord("archive-required");
    }
    return files;
}

Result<ArchiveSums> verify_package_sums(const ZipReader& reader, const ArchiveFiles& files) {
    const auto sums_file = files.find(sums_file_name);
    if (sums_file == files.end())
        return ErrorWord("package-sums");
    if (sums_file->second.size > max_sums_file_size)
        return ErrorWord("package-sums-size");
    auto entry = reader.open_entry(sums_file->second.index);
    if (!entry)
        return ErrorWord("package-sums");
    const EntryContent content = read_entry(*entry, max_sums_file_size);
    if (content.failed)
        return ErrorWord("package-sums");
    // The earlier test used the declared size; this one uses the bytes that were really read.
    if (content.bytes.size() > max_sums_file_size)
        return ErrorWord("package-sums-size");
    if (!utf8_code_points(content.bytes))
        return ErrorWord("package-sums");

    ArchiveSums sums;
    std::set<std::string> listed; // lower-cased
    for (const std::string_view line : sums_lines(content.bytes)) {
        // A line is a digest, " *" and a path. The first " *" separates them, so a later one stays
        // part of the path.
        const std::size_t separator = line.find(" *");
        if (separator == std::string_view::npos)
            return ErrorWord("package-sums");
        const std::string_view digest = line.substr(0, separator);
        const std::string path(line.substr(separator + 2));
        if (auto checked = check_relative_path(path); !checked)
            return checked.error();
        if (!is_lower_hex(digest, 64))
            return ErrorWord("package-sums");
        // The sums file cannot hold its own digest, and folders have none.
        if (path == sums_file_name || path.ends_with('/'))
            return ErrorWord("package-sums");
        if (files.find(path) == files.end())
            return ErrorWord("package-sums");
        if (!listed.insert(ascii_lower(path)).second)
            return ErrorWord("package-sums");
        sums.emplace(path, std::string(digest));
    }
    // Each listed path is in files and none is listed twice, so the counts fit only when every
    // file but the sums file is listed: 10 files need 9 lines.
    if (sums.size() + 1 != files.size())
        return ErrorWord("package-incomplete");
    return sums;
}

Result<ExpectedTree> build_package_tree(const ZipReader& reader, const ArchiveFiles& files,
                                        const ArchiveSums& sums) {
    ExpectedTree tree;
    std::vector<char> buffer(hash_buffer_size);
    for (const auto& [path, file] : files) {
        std::string digest;
        if (const auto listed = sums.find(path); listed != sums.end()) {
            digest = listed->second;
        } else if (path == sums_file_name) {
            auto entry = reader.open_entry(file.index);
            if (!entry)
                return ErrorWord("package-sums");
            Sha256 sha;
            std::uint64_t count = 0;
            for (;;) {
                const std::int64_t n = entry->read(buffer.data(), buffer.size());
                if (n < 0)
                    return ErrorWord("archive-read");
                if (n == 0)
                    break;
                count += static_cast<std::uint64_t>(n);
                // Ends the read as soon as the entry yields more than its declared size.
                if (count > file.size)
                    return ErrorWord("archive-size");
                sha.update(buffer.data(), static_cast<std::size_t>(n));
            }
            digest = sha.hex();
        } else {
            return ErrorWord("package-sums");
        }
        tree.files.emplace(path, TreeFile{file.size, std::move(digest)});
        // "a/b/c.dll" adds "a" and then "a/b". Folders come from file paths alone, so an empty
        // folder in the archive does not appear in the tree.
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            tree.directories.insert(path.substr(0, slash));
        }
    }
    if (auto valid = validate_expected_tree(tree); !valid)
        return valid.error();
    return tree;
}

} // namespace vesk

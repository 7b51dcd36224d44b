// The package archive: opened once, checked byte for byte against the manifest, its entries
// checked as one clean tree below the root folder, its sums file read, its ExpectedTree built.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_envelope.h"
#include "vesk_update_error.h"
#include "vesk_update_tree.h"
#include "vesk_update_zip_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr std::uint64_t max_archive_entries = 4096;
inline constexpr std::uint64_t max_sums_file_size = 1048576; // 1 MiB
inline constexpr std::size_t hash_buffer_size = 65536;

struct ArchiveFile {
    std::uint64_t index = 0; // entry index
    std::uint64_t size = 0;  // declared uncompressed size
};

// Keyed by the path relative to the root folder, original case, ordered by bytes.
using ArchiveFiles = std::map<std::string, ArchiveFile>;
// Listed path to its 64-digit SHA-256.
using ArchiveSums = std::map<std::string, std::string>;

// The archive file stays open, shared with readers only, for the record's whole life, so nothing
// can change it between the hash check and the reading of entries. Moved, never copied.
struct PackageArchive {
    platform::FileHandle file; // declared before reader: the reader reads through it
    ZipReader reader;
    ArchiveFiles files;
    ArchiveSums sums;
};

struct HashedBytes {
    std::string sha256;
    std::uint64_t count = 0;
};

Result<PackageArchive> open_archive(std::string_view path, const Manifest& manifest);

// SHA-256 of everything from the current position to the end, read in 64 KiB chunks.
Result<HashedBytes> hash_file_bounded(const platform::FileHandle& file, std::uint64_t limit);

Result<ArchiveFiles> validate_archive_entries(const ZipReader& reader, std::string_view root);
Result<ArchiveSums> verify_package_sums(const ZipReader& reader, const ArchiveFiles& files);
Result<ExpectedTree> build_package_tree(const ZipReader& reader, const ArchiveFiles& files,
                                        const ArchiveSums& sums);

} // namespace vesk

// The backup of the installation in the transaction's "backup" directory, and its index
// "vesk-backup-index.json": what was copied, bound to the transaction's Binding, read back as the
// tree the backup must hold.
#pragma once

#include "platform/file_handle.h"
#include "vesk_update_binding.h"
#include "vesk_update_error.h"
#include "vesk_update_tree.h"
#include "vesk_update_workspace.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class Transaction;

inline constexpr char backup_directory_name[] = "backup";
inline constexpr char backup_index_file_name[] = "vesk-backup-index.json";
inline constexpr std::uint32_t backup_index_schema = 2;
inline constexpr std::size_t max_backup_entries = 4096;
inline constexpr std::uint64_t max_backup_file_size = 536870912;   // 512 MiB
inline constexpr std::uint64_t max_backup_total_size = 2147483648; // 2 GiB
inline constexpr std::size_t max_backup_index_size = 4194304;      // 4 MiB

struct BackupEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

// The index as written: directories and files sorted by their bytes.
struct BackupIndex {
    std::uint32_t schema = backup_index_schema;
    Binding binding;
    std::vector<std::string> directories;
    std::vector<BackupEntry> files;
};

std::string serialize_backup_index(const BackupIndex& index);

// Copies the installation directory (the host executable's own directory) into a new "backup"
// in transaction_directory and writes the index; the journal must stand in BackingUp.
Result<PrivateDirectory> backup_installation(std::string_view installation,
                                             const PrivateDirectory& transaction_directory,
                                             const Transaction& transaction);

// The copy itself, from source into the existing, empty backup directory. Every source file and
// directory stays open, shared for reading only, until the index is written.
Result<void> create_backup(std::string_view source, std::string_view backup, const Binding& binding);

// The backup's tree from its index, which must belong to expected.
Result<ExpectedTree> read_backup_index(std::string_view backup, const Binding& expected);

// An existing file opened for reading, shared for reading only, the link itself when it is one.
// Words: "backup-open", "backup-stat", "backup-file".
Result<platform::FileHandle> open_backup_source(std::string_view path);

// Word: "backup-path".
Result<void> check_backup_path(std::string_view path);

} // namespace vesk

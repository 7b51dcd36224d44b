// Read-only ZIP access over an archive file that the caller has already opened (and hashed).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct libdeflate_decompressor;
struct zip;
struct zip_file;

namespace vesk {

// One opened entry of a ZipReader. Reading yields the decompressed content and fails at the end
// when the content's CRC-32 differs from the entry's. Must not outlive its reader.
class ZipEntry {
public:
    ZipEntry(ZipEntry&&) noexcept;
    ZipEntry& operator=(ZipEntry&&) noexcept;
    ~ZipEntry();

    const std::string& name() const { return name_; }               // UTF-8 when flagged, else CP437
    const std::string& stored_name() const { return stored_name_; } // central directory bytes
    bool is_directory() const;                                      // name ends in "/" or "\"
    std::uint64_t size() const { return size_; }                    // declared uncompressed size
    std::optional<std::uint32_t> unix_mode() const { return unix_mode_; }

    // Bytes read into buffer (0 at the end), or -1 on a read, inflate or CRC failure.
    std::int64_t read(void* buffer, std::uint64_t length);
    // After a failed read: whether it failed because the content ended at another length than
    // the declared size (rather than on a damaged stream or a CRC mismatch).
    bool failed_on_size() const;

private:
    friend class ZipReader;
    ZipEntry() = default;

    zip_file* file_ = nullptr; // owned
    std::string name_;
    std::string stored_name_;
    std::uint64_t size_ = 0;
    std::optional<std::uint32_t> unix_mode_;
};

// Reads the central directory of an archive through pread on a descriptor; the descriptor stays
// the caller's and must stay open for the reader's life. Moved, never copied.
class ZipReader {
public:
    // Nothing when the bytes are not a readable ZIP archive.
    static std::optional<ZipReader> open(int fd, std::uint64_t size);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    std::uint64_t entry_count() const;
    // Nothing for a damaged, encrypted or otherwise unreadable entry, for one compressed by any
    // method but stored or Deflate, and for one past the first max_stored_names.
    std::optional<ZipEntry> open_entry(std::uint64_t index) const;

    // The whole content of an entry that open_entry accepts, inflated in one call into out, whose
    // size must be the entry's declared size. False when the content is not exactly that long,
    // its CRC-32 differs, its stream is damaged or anything else is amiss: the streaming read of
    // open_entry then tells why. Holds the compressed bytes in memory besides while it runs.
    bool read_whole(std::uint64_t index, std::span<char> out) const;

private:
    struct DecompressorFree {
        void operator()(libdeflate_decompressor* d) const;
    };
    ZipReader() = default;

    // More entries than any package may hold; the names beyond are not read.
    static constexpr std::uint64_t max_stored_names = 65536;

    zip* archive_ = nullptr; // owned
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor_;
    std::vector<std::string> stored_names_; // by entry index, as the central directory holds them
};

} // namespace vesk

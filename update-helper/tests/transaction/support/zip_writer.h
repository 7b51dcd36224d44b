// Writes ZIP archives byte by byte for tests, including forms a normal writer refuses to make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

// One archive entry. Defaults give a plain Deflate file made on Unix with mode 0644.
struct ZipEntryLayout {
    enum class Method : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Unsupported = 14 };

    std::string name; // stored name bytes, exactly as written
    std::string data; // uncompressed content
    Method method = Method::Deflate;
    std::uint8_t host_system = 3; // high byte of "version made by": 0 MS-DOS, 3 Unix
    std::uint32_t external_attributes = 0100644u << 16;
    bool utf8_flag = false;
    bool encrypted = false;                         // sets general purpose bit 0
    std::optional<std::uint32_t> crc;               // replaces the computed CRC-32
    std::optional<std::uint32_t> uncompressed_size; // replaces the declared size
    std::optional<std::string> compressed;          // replaces the compressed bytes
    std::optional<std::string> unicode_path;        // adds a Unicode path extra field with this name
};

ZipEntryLayout zip_file(std::string name, std::string data);
std::string deflate_raw(const std::string& data); // a raw Deflate stream, as entries hold it
ZipEntryLayout zip_directory(std::string name);   // name should end in "/"
ZipEntryLayout zip_symlink(std::string name, std::string target);

// The archive bytes: local headers and data, central directory, end record.
std::string build_zip(const std::vector<ZipEntryLayout>& entries);

} // namespace vesk::test

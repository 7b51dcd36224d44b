/*
 * Writes ZIP archives field by field into a string. The entry helpers fill a ZipEntryLayout, which
 * a test may then alter, and build_zip() turns the list into local headers with data, the central
 * directory and the end record. Values set in the optional fields go into the headers unchecked,
 * so an archive can contradict its own content.
 */
#include "support/zip_writer.h"

#include <stdexcept>

#include <zlib.h>

namespace vesk::test {
namespace {

// Writes the low byte first, as ZIP requires: 0x0800 becomes 00 08. Bits above the lowest 16 are
// dropped.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t v) {
    // Low half first, so the signature 0x04034b50 comes out as 50 4b 03 04, which starts with
    // "PK".
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

std::uint32_t crc_of(const std::string& s) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string unicode_path_extra(const std::string& raw_name, const std::string& path) {
    std::string field;
    field.push_back(1); // version
    // The CRC is taken over the name in the header, which ties this path to that name; a reader
    // can ignore the field when the two no longer agree.
    put32(field, crc_of(raw_name));
    field += path;
    std::string extra;
    put16(extra, 0x7075);
    // The size counts what follows the four-byte prefix: version, CRC and path. A path of 5 bytes
    // gives 1 + 4 + 5 = 10.
    put16(extra, static_cast<std::uint32_t>(field.size()));
    return extra + field;
}

} // namespace

std::string deflate_raw(const std::string& data) {
    z_stream zs{};
    // Negative window bits select a raw stream without zlib header and trailer, the form ZIP
    // entries hold.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives the worst-case size for this stream's settings, so a single Z_FINISH call
    // below has room to complete.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // Freed before the result is checked, so the throw below leaks nothing; total_out stays
    // readable afterwards.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    return out;
}

ZipEntryLayout zip_file(std::string name, std::string data) {
    ZipEntryLayout e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

ZipEntryLayout zip_directory(std::string name) {
    ZipEntryLayout e;
    e.name = std::move(name);
    e.method = ZipEntryLayout::Method::Stored;
    // The high half holds the Unix mode of a directory with 0755, the low half the MS-DOS
    // directory bit.
    e.external_attributes = (040755u << 16) | 0x10;
    return e;
}

ZipEntryLayout zip_symlink(std::string name, std::string target) {
    // A symbolic link's target is stored as the entry's content; the mode set below is what marks
    // it as a link.
    ZipEntryLayout e = zip_file(std::move(name), std::move(target));
    e.method = ZipEntryLayout::Method::Stored;
    e.external_attributes = 0120777u << 16;
    return e;
}

std::string build_zip(const std::vector<ZipEntryLayout>& entries) {
    std::string out;
    std::string central;
    for (const ZipEntryLayout& e : entries) {
        // Taken before the local header is appended, because the central directory must point at
        // that header. After a first entry "d/" without data, the next offset is 30 + 2 = 32.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // Preset bytes win over the method. Without them only Deflate compresses; Bzip2 and
        // Unsupported entries carry the plain data under their method number.
        std::string body = e.compressed                                  ? *e.compressed
                           : e.method == ZipEntryLayout::Method::Deflate ? deflate_raw(e.data)
                                                                         : e.data;
        // CRC and size come from data even when compressed is preset, unless they are overridden
        // as well.
        const std::uint32_t crc = e.crc ? *e.crc : crc_of(e.data);
        const std::uint32_t usize =
            e.uncompressed_size ? *e.uncompressed_size : static_cast<std::uint32_t>(e.data.size());
        // The encrypted flag changes this bit only; the body is not encrypted.
        const std::uint32_t flags = (e.encrypted ? 0x1u : 0u) | (e.utf8_flag ? 0x800u : 0u);
        const std::string extra = e.unicode_path ? unicode_path_extra(e.name, *e.unicode_path) : "";

        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, static_cast<std::uint32_t>(e.method));
        put16(out, 0);    // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(body.size()));
        put32(out, usize);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(extra.size()));
        out += e.name;
        out += extra;
        out += body;

        put32(central, 0x02014b50);
        // The host system goes in the high byte and version 2.0 in the low one: Unix gives 0x0314.
        put16(central, (static_cast<std::uint32_t>(e.host_system) << 8) | 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, static_cast<std::uint32_t>(e.method));
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(body.size()));
        put32(central, usize);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, static_cast<std::uint32_t>(extra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, e.external_attributes);
        put32(central, offset);
        central += e.name;
        central += extra;
    }
    // Must be read before central is appended, while out ends exactly where the directory will
    // begin.
    const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive. No ZIP64 records are
    // written, so the list must stay below 65535 entries and the archive below 4 GiB.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

} // namespace vesk::test

/*
 * Gives read-only access to the entries of a ZIP archive on a caller's descriptor, either as
 * streams or as whole inflated buffers. ZipReader::open hands libzip an FdSource, then walks the
 * central directory a second time with its own code and refuses the archive when the two entry
 * counts disagree. open_entry and read_whole both pass accepted_entry first, so they share one
 * notion of an acceptable entry. read_whole bypasses libzip's decompression and therefore checks
 * length and CRC-32 itself. libzip keeps reading through the descriptor after open, so entries
 * depend on both the reader and the descriptor.
 */
#include "vesk_update_zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <unistd.h>
#include <zip.h>

namespace vesk {
namespace {

// The host numbers say how an entry's external attributes are to be read. The two mode values hold
// just the file-type bits of a Unix mode, without permissions.
constexpr std::uint8_t host_msdos = 0;
constexpr std::uint8_t host_unix = 3;
constexpr std::uint32_t dos_directory_attribute = 0x10;
constexpr std::uint32_t mode_directory = 0x4000;
constexpr std::uint32_t mode_regular = 0x8000;

// The libzip source state: a read-only window over [0, size) of a descriptor, read with pread so
// that nothing depends on the descriptor's file position.
struct FdSource {
    // Borrowed: ZIP_SOURCE_FREE deletes this state but leaves the descriptor open.
    int fd = -1;
    std::uint64_t size = 0;
    // Must stay within [0, size], since the read subtracts it from size without a check.
    std::uint64_t offset = 0;
    zip_error_t error{};
};

// Serves libzip's requests on one FdSource. A failing command leaves its reason in src->error and
// returns -1; libzip then fetches the reason with ZIP_SOURCE_ERROR.
zip_int64_t fd_source_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* src = static_cast<FdSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        src->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::uint64_t left = src->size - src->offset;
        // Clamped to the window: with size 100 and offset 90, a request for 64 bytes yields 10,
        // and the next one yields 0, which means the end.
        const std::uint64_t want = length < left ? length : left;
        std::uint64_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(src->fd, static_cast<char*>(data) + done, want - done,
                                      static_cast<off_t>(src->offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 counts as an error too: want never reaches past size, so the file has
            // become shorter than the size given to open.
            if (n <= 0) {
                zip_error_set(&src->error, ZIP_ER_READ, 0);
                return -1;
            }
            done += static_cast<std::uint64_t>(n);
        }
        src->offset += done;
        return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = src->size;
        // Only fields flagged in valid are believed, so the size is announced and everything else
        // stays unknown.
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&src->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&src->error);
        delete src;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // libzip rejects a target outside [0, size] here, which upholds the bound that
        // ZIP_SOURCE_READ relies on.
        const zip_int64_t target =
            zip_source_seek_compute_offset(src->offset, src->size, data, length, &src->error);
        if (target < 0)
            return -1;
        src->offset = static_cast<std::uint64_t>(target);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(src->offset);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

std::uint32_t le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
// Assembled byte by byte, so neither alignment nor the machine's byte order matters: 50 4B 01 02
// gives 0x4B50 and 0x0201, together 0x02014B50.
std::uint32_t le32(const unsigned char* p) {
    return le16(p) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
std::uint64_t le64(const unsigned char* p) {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Fills the whole buffer or fails; an early end of file is a failure. A length of 0 succeeds
// without reading, as for an entry with an empty name.
bool read_at(int fd, std::uint64_t offset, unsigned char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The names of the central directory's entries exactly as stored (embedded NUL bytes and all),
// read independently of the ZIP library so that a name it reports otherwise can be caught.
// At most `limit` names; nothing when the directory cannot be walked.
std::optional<std::vector<std::string>> read_stored_names(int fd, std::uint64_t size, std::uint64_t limit) {
    constexpr std::size_t end_record = 22;
    constexpr std::size_t max_comment = 65535;
    // Also keeps tail_size - end_record below from wrapping around.
    if (size < end_record)
        return std::nullopt;
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, end_record + max_comment));
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(fd, size - tail_size, tail.data(), tail_size))
        return std::nullopt;
    std::optional<std::size_t> end; // offset of the end record within tail
    // Searches backwards from the last possible position down to 0. The test comes before the
    // decrement, so the unsigned index never wraps in the body: a tail of 100 bytes tries 78 first
    // and 0 last.
    for (std::size_t at = tail_size - end_record + 1; at-- > 0;) {
        // The signature may also occur by chance inside the comment, so the comment length must
        // lead exactly to the end of the file. With a 10-byte comment in a 100-byte tail, that is
        // 68 + 22 + 10.
        if (le32(&tail[at]) == 0x06054b50 && at + end_record + le16(&tail[at + 20]) == tail_size) {
            end = at;
            break;
        }
    }
    if (!end)
        return std::nullopt;
    std::uint64_t count = le16(&tail[*end + 10]);
    std::uint64_t offset = le32(&tail[*end + 16]);
    // Either field at its maximum means that the real value did not fit and stands in the ZIP64
    // record.
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        // The ZIP64 locator stands right before the end record and points at the ZIP64 end record.
        const std::uint64_t end_at = size - tail_size + *end;
        unsigned char locator[20];
        unsigned char record[56];
        if (end_at < sizeof locator || !read_at(fd, end_at - sizeof locator, locator, sizeof locator) ||
            le32(locator) != 0x07064b50 || !read_at(fd, le64(locator + 8), record, sizeof record) ||
            le32(record) != 0x06064b50) {
            return std::nullopt;
        }
        count = le64(record + 32);
        offset = le64(record + 48);
    }
    std::vector<std::string> names;
    // The count is not trusted for an allocation: names grow one by one, and each needs a header
    // with the right signature, so an inflated count ends in failure.
    for (std::uint64_t i = 0; i < count && i < limit; ++i) {
        unsigned char header[46];
        if (offset > size || !read_at(fd, offset, header, sizeof header) || le32(header) != 0x02014b50) {
            return std::nullopt;
        }
        const std::uint32_t name_length = le16(header + 28);
        // Built with an explicit length, so a NUL inside the name does not cut it short.
        std::string name(name_length, '\0');
        if (!read_at(fd, offset + sizeof header, reinterpret_cast<unsigned char*>(name.data()),
                     name_length)) {
            return std::nullopt;
        }
        names.push_back(std::move(name));
        // The next header follows the name, the extra field and the comment: a 9-byte name with
        // neither of the others moves 46 + 9 = 55 bytes on.
        offset += sizeof header + name_length + le16(header + 30) + le16(header + 32);
    }
    return names;
}

// What open_entry needs of an entry it accepts: a declared size, the method stored or Deflate, a
// name in the chosen encoding, a stored name and readable attributes.
struct EntryFacts {
    zip_stat_t stat;
    // Belongs to the archive; open_entry copies it.
    const char* name;
    zip_uint8_t opsys;
    zip_uint32_t attributes;
};

// The shared gate of open_entry and read_whole. It opens no data stream, so a refusal has nothing
// to release.
std::optional<EntryFacts> accepted_entry(zip_t* archive, std::uint64_t index, std::size_t stored_names) {
    EntryFacts facts{};
    zip_stat_t& st = facts.stat;
    if (zip_stat_index(archive, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
        return std::nullopt;
    // Packages hold stored and Deflate entries only, though the library reads others (bzip2).
    if ((st.valid & ZIP_STAT_COMP_METHOD) == 0 ||
        (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
        return std::nullopt;
    }
    // Strict decoding follows the entry's UTF-8 flag instead of guessing the encoding from the
    // bytes.
    facts.name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    // The index check protects the stored_names_ lookup in open_entry and turns away entries
    // beyond the names that were read.
    if (facts.name == nullptr || index >= stored_names ||
        zip_file_get_external_attributes(archive, index, 0, &facts.opsys, &facts.attributes) != 0) {
        return std::nullopt;
    }
    return facts;
}

} // namespace

// Taking the handle and leaving null behind ensures that just one of the two entries closes it.
ZipEntry::ZipEntry(ZipEntry&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), name_(std::move(other.name_)),
      stored_name_(std::move(other.stored_name_)), size_(other.size_), unix_mode_(other.unix_mode_) {}

ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept {
    if (this != &other) {
        if (file_ != nullptr)
            zip_fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        name_ = std::move(other.name_);
        stored_name_ = std::move(other.stored_name_);
        size_ = other.size_;
        unix_mode_ = other.unix_mode_;
    }
    return *this;
}

ZipEntry::~ZipEntry() {
    if (file_ != nullptr)
        zip_fclose(file_);
}

bool ZipEntry::is_directory() const {
    return !name_.empty() && (name_.back() == '/' || name_.back() == '\\');
}

std::int64_t ZipEntry::read(void* buffer, std::uint64_t length) {
    return zip_fread(file_, buffer, length);
}

// The error lives in the open handle, so ask before the entry is moved from or destroyed. A CRC
// mismatch has a libzip code of its own and gives false.
bool ZipEntry::failed_on_size() const {
    const zip_error_t* error = zip_file_get_error(file_);
    return error != nullptr && zip_error_code_zip(error) == ZIP_ER_INCONS;
}

std::optional<ZipReader> ZipReader::open(int fd, std::uint64_t size) {
    // A raw allocation, because ownership passes to libzip once the source exists; from then on
    // ZIP_SOURCE_FREE deletes it.
    auto* state = new FdSource{fd, size, 0, {}};
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(fd_source_callback, state, &error);
    // No source took the state over, so it is released by hand here.
    if (source == nullptr) {
        zip_error_fini(&state->error);
        delete state;
        zip_error_fini(&error);
        return std::nullopt;
    }
    // On success the archive owns the source; on failure it remains ours to free.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(source); // frees the state through ZIP_SOURCE_FREE
        return std::nullopt;
    }
    // The reader owns the archive from here, so the early return below discards it through the
    // destructor.
    ZipReader reader;
    reader.archive_ = archive;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    auto names = read_stored_names(fd, size, max_stored_names);
    // Both counts are capped alike: for 70000 entries the walk stops at 65536 names and matches
    // min(70000, 65536). A walk that ends early or a differing count refuses the archive.
    if (count < 0 || !names ||
        names->size() != std::min<std::uint64_t>(static_cast<std::uint64_t>(count), max_stored_names)) {
        return std::nullopt;
    }
    reader.stored_names_ = std::move(*names);
    reader.decompressor_.reset(libdeflate_alloc_decompressor()); // none leaves only the streaming read
    return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), decompressor_(std::move(other.decompressor_)),
      stored_names_(std::move(other.stored_names_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        if (archive_ != nullptr)
            zip_discard(archive_);
        archive_ = std::exchange(other.archive_, nullptr);
        decompressor_ = std::move(other.decompressor_);
        stored_names_ = std::move(other.stored_names_);
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (archive_ != nullptr)
        zip_discard(archive_);
}

// May exceed the number of entries that can be opened: indexes from 65536 up are counted but
// refused by open_entry.
std::uint64_t ZipReader::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::optional<ZipEntry> ZipReader::open_entry(std::uint64_t index) const {
    const auto facts = accepted_entry(archive_, index, stored_names_.size());
    if (!facts)
        return std::nullopt;
    const zip_stat_t& st = facts->stat;
    const zip_uint8_t opsys = facts->opsys;
    const zip_uint32_t attributes = facts->attributes;
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr)
        return std::nullopt;

    ZipEntry entry;
    entry.file_ = file;
    // Copying from a C string ends at its first NUL, whereas stored_name_ keeps its full length,
    // so a caller can notice the difference.
    entry.name_ = facts->name;
    entry.stored_name_ = stored_names_[index];
    entry.size_ = st.size;
    // Attributes of 0, or from another host system, leave the mode empty rather than 0.
    if (attributes != 0) {
        if (opsys == host_unix) {
            // The Unix mode sits in the upper half: 0x81A40000 gives 0x81A4, a regular file with
            // permissions 0644.
            entry.unix_mode_ = attributes >> 16;
        } else if (opsys == host_msdos) {
            entry.unix_mode_ = (attributes & dos_directory_attribute) != 0 ? mode_directory : mode_regular;
        }
    }
    return entry;
}

// On false, out may already hold partial or wrong content and must not be used.
bool ZipReader::read_whole(std::uint64_t index, std::span<char> out) const {
    const auto facts = accepted_entry(archive_, index, stored_names_.size());
    if (!facts || decompressor_ == nullptr)
        return false;
    const zip_stat_t& st = facts->stat;
    constexpr zip_uint64_t needed = ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    // A stored entry is read straight into out with comp_size as the length, so the two sizes must
    // agree or the read would overrun the buffer.
    if ((st.valid & needed) != needed || st.size != out.size() || st.encryption_method != ZIP_EM_NONE ||
        (st.comp_method == ZIP_CM_STORE && st.comp_size != st.size)) {
        return false;
    }
    // The entry's bytes as stored: libzip still checks the local header against the directory.
    zip_file_t* raw = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED);
    if (raw == nullptr)
        return false;
    const bool stored = st.comp_method == ZIP_CM_STORE;
    std::unique_ptr<char[]> compressed;
    char* in = out.data();
    if (!stored) {
        compressed = std::make_unique_for_overwrite<char[]>(st.comp_size);
        in = compressed.get();
    }
    const zip_int64_t n = zip_fread(raw, in, st.comp_size);
    // Closed before the result is judged, so the returns below have no handle to release.
    zip_fclose(raw);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.comp_size)
        return false;
    // Without an actual-size out parameter, only exactly out.size() bytes count as success.
    if (!stored && libdeflate_deflate_decompress(decompressor_.get(), in, st.comp_size, out.data(),
                                                 out.size(), nullptr) != LIBDEFLATE_SUCCESS) {
        return false;
    }
    // Raw reading skips libzip's own CRC check, so this is the one that covers both methods.
    return libdeflate_crc32(0, out.data(), out.size()) == st.crc;
}

void ZipReader::DecompressorFree::operator()(libdeflate_decompressor* d) const {
    libdeflate_free_decompressor(d);
}

} // namespace vesk

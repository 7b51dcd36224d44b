#include "vesk_update_zip_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>
#include <zip.h>

namespace vesk {
namespace {

constexpr std::uint8_t host_msdos = 0;
constexpr std::uint8_t host_unix = 3;
constexpr std::uint32_t dos_directory_attribute = 0x10;
constexpr std::uint32_t mode_directory = 0x4000;
constexpr std::uint32_t mode_regular = 0x8000;

// The libzip source state: a read-only window over [0, size) of a descriptor, read with pread so
// that nothing depends on the descriptor's file position.
struct FdSource {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  zip_error_t error{};
};

zip_int64_t fd_source_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* src = static_cast<FdSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      src->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t left = src->size - src->offset;
      const std::uint64_t want = length < left ? length : left;
      std::uint64_t done = 0;
      while (done < want) {
        const ssize_t n = ::pread(src->fd, static_cast<char*>(data) + done, want - done,
                                  static_cast<off_t>(src->offset + done));
        if (n < 0 && errno == EINTR) continue;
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
      const zip_int64_t target =
          zip_source_seek_compute_offset(src->offset, src->size, data, length, &src->error);
      if (target < 0) return -1;
      src->offset = static_cast<std::uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(src->offset);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            -1);
    default:
      zip_error_set(&src->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

ZipEntry::ZipEntry(ZipEntry&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      stored_name_(std::move(other.stored_name_)),
      size_(other.size_),
      unix_mode_(other.unix_mode_) {}

ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) zip_fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    name_ = std::move(other.name_);
    stored_name_ = std::move(other.stored_name_);
    size_ = other.size_;
    unix_mode_ = other.unix_mode_;
  }
  return *this;
}

ZipEntry::~ZipEntry() {
  if (file_ != nullptr) zip_fclose(file_);
}

bool ZipEntry::is_directory() const {
  return !name_.empty() && (name_.back() == '/' || name_.back() == '\\');
}

std::int64_t ZipEntry::read(void* buffer, std::uint64_t length) {
  return zip_fread(file_, buffer, length);
}

bool ZipEntry::failed_on_size() const {
  const zip_error_t* error = zip_file_get_error(file_);
  return error != nullptr && zip_error_code_zip(error) == ZIP_ER_INCONS;
}

std::optional<ZipReader> ZipReader::open(int fd, std::uint64_t size) {
  auto* state = new FdSource{fd, size, 0, {}};
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(fd_source_callback, state, &error);
  if (source == nullptr) {
    zip_error_fini(&state->error);
    delete state;
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);  // frees the state through ZIP_SOURCE_FREE
    return std::nullopt;
  }
  ZipReader reader;
  reader.archive_ = archive;
  return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::optional<ZipEntry> ZipReader::open_entry(std::uint64_t index) const {
  zip_stat_t st;
  if (zip_stat_index(archive_, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
    return std::nullopt;
  }
  const char* text = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
  const char* stored = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (text == nullptr || stored == nullptr ||
      zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) != 0) {
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return std::nullopt;

  ZipEntry entry;
  entry.file_ = file;
  entry.name_ = text;
  entry.stored_name_ = stored;
  entry.size_ = st.size;
  if (attributes != 0) {
    if (opsys == host_unix) {
      entry.unix_mode_ = attributes >> 16;
    } else if (opsys == host_msdos) {
      entry.unix_mode_ = (attributes & dos_directory_attribute) != 0 ? mode_directory : mode_regular;
    }
  }
  return entry;
}

}  // namespace vesk

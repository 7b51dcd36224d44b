// An existing plain file opened for reading: the one open behind every file the helper reads
// whose kind and size it does not control.
#pragma once

#include "platform/expected.h"
#include "platform/file_handle.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::platform {

enum class PlainFileFailure {
    Open,     // the open failed
    Stat,     // the attributes could not be read from the handle
    NotPlain, // a directory or a link
    TooLarge, // larger than the bound
};

struct PlainFile {
    FileHandle handle;
    std::uint64_t size = 0;
};

// Opens path for reading, shared for reading only, without following a link there, reads its
// attributes from the handle, refuses a directory or link and, when max_size is given, a file
// larger than that. The caller still reads at most max_size + 1 bytes: the file may grow.
Expected<PlainFile, PlainFileFailure> open_plain_file(std::string_view path,
                                                      std::optional<std::uint64_t> max_size = std::nullopt);

} // namespace vesk::platform

// The version numbers of an executable file, from its fixed version block.
#pragma once

#include "vesk_update_error.h"

#include <cstdint>
#include <string_view>

namespace vesk {

struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Word: "file-version" (no version information, information over 1 MiB, or a missing, short or
// unsigned fixed block). Only reads the file.
Result<FileVersion> read_file_version(std::string_view path);

} // namespace vesk

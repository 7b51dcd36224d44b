// The platform's plain-file open with each way of failing named by the caller's own word.
#pragma once

#include "platform/plain_file.h"
#include "vesk_update_error.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

// One word for each PlainFileFailure value, so that two callers of the same open can report the
// same failure in their own terms.
struct PlainFileWords {
    ErrorWord open;
    ErrorWord stat;
    ErrorWord not_plain;
    ErrorWord too_large;
};

inline Result<platform::PlainFile>
open_plain_file(std::string_view path, std::optional<std::uint64_t> max_size, const PlainFileWords& words) {
    auto file = platform::open_plain_file(path, max_size);
    if (file)
        return std::move(*file);
    switch (file.error()) {
    case platform::PlainFileFailure::Open:
        return words.open;
    case platform::PlainFileFailure::Stat:
        return words.stat;
    case platform::PlainFileFailure::NotPlain:
        return words.not_plain;
    // TooLarge leaves the switch and is answered by the return after it, which also gives the
    // function a result on every path.
    case platform::PlainFileFailure::TooLarge:
        break;
    }
    return words.too_large;
}

} // namespace vesk

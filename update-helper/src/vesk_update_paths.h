// Comparing Windows paths and names as the helper does, and the verbatim prefix.
#pragma once

#include "vesk_update_error.h"

#include <string>
#include <string_view>

namespace vesk {

// Component by component: the drive letter without regard to case, everything else exactly. A
// path with the "\\?\" prefix and the same path without it are different paths.
bool paths_equal(std::string_view a, std::string_view b);

// ASCII letters compared without regard to case, every other byte exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Removes one leading "\\?\" from a text that is valid UTF-8 and begins with it.
std::string_view strip_verbatim_prefix(std::string_view path);

// The canonical path (links followed, read back from the open handle); `word` when it fails.
Result<std::string> resolve_canonical(std::string_view path, ErrorWord word);

} // namespace vesk

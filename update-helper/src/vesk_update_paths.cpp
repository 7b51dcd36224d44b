/*
 * Compares paths as text, without asking the file system; only resolve_canonical has the platform
 * resolve one. Links and differing separators are not evened out, so both paths must be in the
 * same form before paths_equal can match them.
 */
#include "vesk_update_paths.h"

#include "platform/canonical_path.h"
#include "vesk_update_unicode.h"

namespace vesk {
namespace {

constexpr std::string_view verbatim_prefix = R"(\\?\)";

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

bool paths_equal(std::string_view a, std::string_view b) {
    const bool a_verbatim = a.starts_with(verbatim_prefix);
    if (a_verbatim != b.starts_with(verbatim_prefix))
        return false;
    if (a_verbatim) {
        a.remove_prefix(verbatim_prefix.size());
        b.remove_prefix(verbatim_prefix.size());
    }
    if (a.size() != b.size())
        return false;
    // Only a drive prefix ("X:") is compared without regard to case.
    std::size_t exact_from = 0;
    // The sizes are equal here, so the test of a also covers reading b[1]. "C:\X" equals "c:\X"
    // but not "C:\x".
    if (a.size() >= 2 && a[1] == ':' && b[1] == ':' && ascii_letter(a[0]) && ascii_letter(b[0])) {
        if (ascii_lower(a[0]) != ascii_lower(b[0]))
            return false;
        exact_from = 1;
    }
    return a.substr(exact_from) == b.substr(exact_from);
}

std::string_view strip_verbatim_prefix(std::string_view path) {
    // Text that is not valid UTF-8 comes back unchanged, prefix included.
    if (utf8_code_points(path) && path.starts_with(verbatim_prefix))
        path.remove_prefix(verbatim_prefix.size());
    return path;
}

Result<std::string> resolve_canonical(std::string_view path, ErrorWord word) {
    auto resolved = platform::canonical_path(path);
    // The platform's failure is replaced by the caller's word, which tells which path was meant.
    if (!resolved)
        return word;
    return std::move(*resolved);
}

} // namespace vesk

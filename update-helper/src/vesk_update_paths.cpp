#include "vesk_update_paths.h"

#include "platform/canonical_path.h"

namespace vesk {
namespace {

constexpr std::string_view verbatim_prefix = R"(\\?\)";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size() || (length == 2 && lead < 0xC2)) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
  const bool a_verbatim = a.starts_with(verbatim_prefix);
  if (a_verbatim != b.starts_with(verbatim_prefix)) return false;
  if (a_verbatim) {
    a.remove_prefix(verbatim_prefix.size());
    b.remove_prefix(verbatim_prefix.size());
  }
  if (a.size() != b.size()) return false;
  // Only a drive prefix ("X:") is compared without regard to case.
  std::size_t exact_from = 0;
  if (a.size() >= 2 && a[1] == ':' && b[1] == ':' && ascii_letter(a[0]) && ascii_letter(b[0])) {
    if (ascii_lower(a[0]) != ascii_lower(b[0])) return false;
    exact_from = 1;
  }
  return a.substr(exact_from) == b.substr(exact_from);
}

std::string_view strip_verbatim_prefix(std::string_view path) {
  if (valid_utf8(path) && path.starts_with(verbatim_prefix)) path.remove_prefix(verbatim_prefix.size());
  return path;
}

Result<std::string> resolve_canonical(std::string_view path, ErrorWord word) {
  auto resolved = platform::canonical_path(path);
  if (!resolved) return word;
  return std::move(*resolved);
}

}  // namespace vesk

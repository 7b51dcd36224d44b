/*
 * Decides whether a version, an archive path or a service command line has the one accepted form,
 * and answers with a value or an error word. The first rule that fails picks the word.
 * check_service_command trims the line, splits the executable path from the switch and sends each
 * path component through check_relative_path, so archive paths and service paths share the rules
 * for names. service_command_for goes the other way and builds a command line from a path.
 */
#include "vesk_update_rules.h"

#include "vesk_update_unicode.h"

#include <array>

namespace vesk {
namespace {

constexpr std::size_t max_version_part = 6;
constexpr std::size_t max_relative_path = 240;
// The length of "C:\.exe", the shortest path that can pass. It also guarantees that the first
// three characters may be indexed.
constexpr std::size_t min_service_path = 7;
constexpr std::string_view service_switch = "--service";
constexpr std::string_view verbatim_prefix = "\\\\?\\";

constexpr std::array<std::string_view, 24> reserved_device_names = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point at text[at] and its length in bytes; a byte that does not start a well-formed
// UTF-8 sequence stands for itself (it is never white space).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    // Reporting length 1 for a bad byte keeps the scanning loops moving forward, so they end on
    // malformed input too.
    const auto c = decode_utf8_at(text, at);
    if (!c)
        return {0xFFFD, 1};
    return {c->value, c->length};
}

// The position of the first white-space code point, and its length; npos when there is none.
std::pair<std::size_t, std::size_t> find_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = decode_at(text, at);
        if (is_unicode_white_space(c))
            return {at, length};
        at += length;
    }
    return {std::string_view::npos, 0};
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto [c, length] = decode_at(text, 0);
        if (!is_unicode_white_space(c))
            break;
        text.remove_prefix(length);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Walk forward and remember where the last non-white-space code point ends.
    std::size_t end = 0;
    // For "a b " the end moves to 1 after "a" and to 3 after "b", and the last blank leaves it at
    // 3. Text of white space alone gives an empty view.
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = decode_at(text, at);
        at += length;
        if (!is_unicode_white_space(c))
            end = at;
    }
    return text.substr(0, end);
}

Result<void> check_component(std::string_view component) {
    if (component.empty() || component == "." || component == "..")
        return ErrorWord("archive-path");
    // Windows drops trailing blanks and dots from a name, so "a." would reach the file "a" under a
    // second spelling.
    if (component.back() == ' ' || component.back() == '.')
        return ErrorWord("archive-path");
    // A colon would also select a drive or an alternate data stream, not just a plain name.
    if (component.find_first_of("\"*:<>?|") != std::string_view::npos) {
        return ErrorWord("archive-path");
    }
    // Device names stay reserved with an extension, so the part before the first dot is compared:
    // "nul.tar.gz" gives "NUL" and is refused, as is "con .txt" once the blank is cut.
    // "console.txt" passes.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper(stem);
    for (char& c : upper)
        c = ascii_upper(c);
    for (std::string_view reserved : reserved_device_names) {
        if (upper == reserved)
            return ErrorWord("archive-device");
    }
    return {};
}

bool ends_with_exe(std::string_view path) {
    if (path.size() < 4)
        return false;
    const std::string_view ending = path.substr(path.size() - 4);
    return ending[0] == '.' && ascii_upper(ending[1]) == 'E' && ascii_upper(ending[2]) == 'X' &&
           ascii_upper(ending[3]) == 'E';
}

} // namespace

std::string Version::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Result<Version> parse_version(std::string_view text) {
    std::array<std::uint32_t, 3> numbers{};
    std::size_t part = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view digits = text.substr(0, dot);
        if (part == numbers.size() || digits.empty() || digits.size() > max_version_part ||
            (digits.size() > 1 && digits[0] == '0')) {
            return ErrorWord("version");
        }
        std::uint32_t value = 0;
        for (char c : digits) {
            if (!is_digit(c))
                return ErrorWord("version");
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        numbers[part++] = value;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    // Too few parts end the loop normally, so "1.2" is caught here with part at 2.
    if (part != numbers.size())
        return ErrorWord("version");
    return Version{numbers[0], numbers[1], numbers[2]};
}

Result<void> check_relative_path(std::string_view text) {
    if (text.empty() || text.size() > max_relative_path)
        return ErrorWord("archive-path");
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return ErrorWord("archive-path");
    }
    if (text.find('\\') != std::string_view::npos)
        return ErrorWord("archive-path");
    if (text.front() == '/')
        return ErrorWord("archive-path");
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return ErrorWord("archive-path");
    }
    // One final slash is allowed, as for a directory entry: "a/" is checked as "a". "a//" still
    // fails, since an empty component remains.
    if (text.back() == '/')
        text.remove_suffix(1);
    // When no slash is left, find returns npos, substr takes the whole rest, and this last
    // component is checked before the loop returns.
    while (true) {
        const std::size_t slash = text.find('/');
        if (auto checked = check_component(text.substr(0, slash)); !checked)
            return checked;
        if (slash == std::string_view::npos)
            return {};
        text.remove_prefix(slash + 1);
    }
}

Result<std::string> check_service_command(std::string_view command_line) {
    const std::string_view line = trim(command_line);
    if (line.empty())
        return ErrorWord("service-command");
    std::string_view path;
    std::string_view rest;
    if (line.front() == '"') {
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos)
            return ErrorWord("service-command");
        path = line.substr(1, close - 1);
        rest = line.substr(close + 1);
        // White space must follow the closing quote directly, so "C:\App\host.exe"--service is
        // refused.
        if (rest.empty() || !is_unicode_white_space(decode_at(rest, 0).first)) {
            return ErrorWord("service-command");
        }
    } else {
        // Without quotes the path ends at the first white space. C:\My App\host.exe --service
        // splits into "C:\My" and "App\host.exe --service", and the comparison with the switch
        // then fails.
        const auto [at, length] = find_white_space(line);
        if (at == std::string_view::npos)
            return ErrorWord("service-command");
        path = line.substr(0, at);
        rest = line.substr(at + length);
    }
    if (trim(rest) != service_switch)
        return ErrorWord("service-command");
    // The length test stands before the indexing and must stay there, because the conditions are
    // evaluated from left to right.
    if (path.find('"') != std::string_view::npos || path.size() < min_service_path ||
        !is_ascii_letter(path[0]) || path[1] != ':' || path[2] != '\\' || !ends_with_exe(path)) {
        return ErrorWord("service-command");
    }
    std::string_view components = path.substr(3);
    while (true) {
        const std::size_t backslash = components.find('\\');
        const std::string_view component = components.substr(0, backslash);
        // The slash is tested separately because check_relative_path would accept it as a
        // separator. Its own words are replaced by "service-path". Two backslashes in a row give
        // an empty component and fail.
        if (component.find('/') != std::string_view::npos || !check_relative_path(component).ok()) {
            return ErrorWord("service-path");
        }
        if (backslash == std::string_view::npos)
            break;
        components.remove_prefix(backslash + 1);
    }
    return std::string(path);
}

std::string service_command_for(std::string_view executable_path) {
    // check_service_command wants a drive letter first, so a line that kept this prefix would not
    // pass it.
    if (executable_path.starts_with(verbatim_prefix))
        executable_path.remove_prefix(verbatim_prefix.size());
    return "\"" + std::string(executable_path) + "\" " + std::string(service_switch);
}

} // namespace vesk

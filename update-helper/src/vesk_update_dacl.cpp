/*
 * Parses SDDL text by hand and answers whether its owner and entries keep write access with
 * trusted trustees. check_dacl splits the text into owner, DACL flags and parenthesised entries,
 * and hands each entry to check_entry, which parses its flags and rights and tests them against a
 * mask. Text the parsers do not recognise counts as a refusal, so an unusual but harmless form is
 * rejected too. is_private_sddl stands apart and compares exact text instead of parsing.
 */
#include "vesk_update_dacl.h"

#include <array>
#include <optional>
#include <utility>

namespace vesk {
namespace {

constexpr std::string_view trusted_installer_sid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 21> right_tokens = {{
    {"FA", 0x1F01FF},   {"FR", 0x120089},   {"FW", 0x120116},   {"FX", 0x1200A0}, {"GA", 0x10000000},
    {"GW", 0x40000000}, {"GR", 0x80000000}, {"GX", 0x20000000}, {"SD", 0x10000},  {"RC", 0x20000},
    {"WD", 0x40000},    {"WO", 0x80000},    {"CC", 0x1},        {"DC", 0x2},      {"LC", 0x4},
    {"SW", 0x8},        {"RP", 0x10},       {"WP", 0x20},       {"DT", 0x40},     {"LO", 0x80},
    {"CR", 0x100},
}};

constexpr std::array<std::string_view, 5> ace_flag_tokens = {"OI", "CI", "NP", "IO", "ID"};
constexpr std::array<std::string_view, 3> dacl_flag_tokens = {"P", "AI", "AR"};

// Takes tokens off the front until nothing is left, so "PAI" is read as P, then AI. Empty text
// passes, because a DACL may have no flags.
bool is_dacl_flags(std::string_view flags) {
    while (!flags.empty()) {
        bool matched = false;
        for (std::string_view token : dacl_flag_tokens) {
            if (flags.starts_with(token)) {
                flags.remove_prefix(token.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

// The ACE flags; nothing when malformed, else whether the entry is inherit-only.
std::optional<bool> inherit_only(std::string_view flags) {
    // Flags are two letters each: "OICIIO" is read as OI, CI, IO and gives true. Empty flags give
    // false, not nothing.
    if (flags.size() % 2 != 0)
        return std::nullopt;
    bool result = false;
    for (std::size_t at = 0; at < flags.size(); at += 2) {
        const std::string_view token = flags.substr(at, 2);
        bool known = false;
        for (std::string_view flag : ace_flag_tokens)
            known = known || flag == token;
        if (!known)
            return std::nullopt;
        result = result || token == "IO";
    }
    return result;
}

std::optional<std::uint32_t> hex_value(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint32_t>(c - 'A' + 10);
    return std::nullopt;
}

std::optional<std::uint32_t> parse_rights(std::string_view rights) {
    if (rights.starts_with("0x")) {
        rights.remove_prefix(2);
        // Eight hex digits fill 32 bits exactly, so the shift below cannot lose any.
        if (rights.empty() || rights.size() > 8)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : rights) {
            const auto digit = hex_value(c);
            if (!digit)
                return std::nullopt;
            value = value << 4 | *digit;
        }
        return value;
    }
    // Token form: "GRGX" gives 0x80000000 | 0x20000000 = 0xA0000000. Empty text gives 0, no
    // rights.
    if (rights.size() % 2 != 0)
        return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t at = 0; at < rights.size(); at += 2) {
        const std::string_view token = rights.substr(at, 2);
        bool known = false;
        for (const auto& [name, bits] : right_tokens) {
            if (name == token) {
                value |= bits;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return value;
}

bool check_entry(std::string_view entry, std::uint32_t mask) {
    std::array<std::string_view, 6> fields;
    std::size_t count = 0;
    while (true) {
        const std::size_t semicolon = entry.find(';');
        // Tested before storing, so a seventh field ends the check instead of writing past the
        // array. Conditional entries, which carry such a field, are refused this way.
        if (count == fields.size())
            return false;
        fields[count++] = entry.substr(0, semicolon);
        if (semicolon == std::string_view::npos)
            break;
        entry.remove_prefix(semicolon + 1);
    }
    if (count != fields.size())
        return false;
    const auto& [type, flags, rights_text, object_type, inherited_object_type, trustee] = fields;
    if ((type != "A" && type != "D") || !object_type.empty() || !inherited_object_type.empty()) {
        return false;
    }
    const auto inherit_only_entry = inherit_only(flags);
    const auto rights = parse_rights(rights_text);
    if (!inherit_only_entry || !rights)
        return false;
    // Applies to deny entries and trusted trustees too, unlike the mask test below.
    if (*rights & refused_rights_mask)
        return false;
    // An inherit-only entry does not apply to the object itself, so its rights are not held
    // against the mask. For an untrusted trustee, GRGX (0xA0000000) shares no bit with either mask
    // and passes, while FW (0x120116) shares 0x116 with the strict mask and is refused.
    if (type == "A" && !*inherit_only_entry && (*rights & mask) != 0 && !is_trusted_trustee(trustee)) {
        return false;
    }
    return true;
}

} // namespace

bool is_trusted_trustee(std::string_view trustee) {
    return trustee == "BA" || trustee == "SY" || trustee == trusted_installer_sid;
}

bool check_dacl(std::string_view text, bool ancestor) {
    if (!text.starts_with("O:"))
        return false;
    // The owner is all the text between "O:" and "D:", so a group part such as "G:BA" in between
    // makes it no trusted trustee and the text is refused.
    const std::size_t dacl = text.find("D:", 2);
    if (dacl == std::string_view::npos || !is_trusted_trustee(text.substr(2, dacl - 2)))
        return false;
    // At least one entry is required: a DACL with none is refused.
    const std::size_t first_entry = text.find('(', dacl + 2);
    if (first_entry == std::string_view::npos ||
        !is_dacl_flags(text.substr(dacl + 2, first_entry - dacl - 2))) {
        return false;
    }
    const std::uint32_t mask = ancestor ? ancestor_write_mask : strict_write_mask;
    std::string_view entries = text.substr(first_entry);
    while (!entries.empty()) {
        // Text after the last entry, such as a SACL part, ends up here and is refused.
        if (entries.front() != '(')
            return false;
        const std::size_t close = entries.find(')');
        if (close == std::string_view::npos)
            return false;
        const std::string_view entry = entries.substr(1, close - 1);
        if (entry.find('(') != std::string_view::npos || !check_entry(entry, mask))
            return false;
        entries.remove_prefix(close + 1);
    }
    return true;
}

bool is_private_sddl(std::string_view text) {
    constexpr std::string_view entries_system_first = "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    constexpr std::string_view entries_admins_first = "(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    if (text.starts_with("O:BA") || text.starts_with("O:SY")) {
        text.remove_prefix(4);
    } else {
        return false;
    }
    // "D:PAI" must be tried first: it also starts with "D:P", and removing only that would leave
    // "AI" in front of the entries and fail the comparison.
    if (text.starts_with("D:PAI")) {
        text.remove_prefix(5);
    } else if (text.starts_with("D:P")) {
        text.remove_prefix(3);
    } else {
        return false;
    }
    return text == entries_system_first || text == entries_admins_first;
}

} // namespace vesk

/*
 * Checks, compares and converts the record that ties files to one update transaction. Reading and
 * judging are separate: deserialize_binding looks only at keys and types, and validate_binding
 * judges the values, so a binding read from disk needs the second call or a comparison with one
 * already validated.
 */
#include "vesk_update_binding.h"

#include "vesk_update_json.h"
#include "vesk_update_rules.h"

namespace vesk {
namespace {

constexpr std::size_t max_service_name = 128;

bool valid_service_name(std::string_view name) {
    if (name.empty() || name.size() > max_service_name)
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Upper-case digits are refused, so a value has one spelling and plain string comparison is
// enough.
bool is_lower_hex(std::string_view text, std::size_t length) {
    if (text.size() != length)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

Result<void> validate_binding(const Binding& b) {
    if (!is_lower_hex(b.transaction_id, 32))
        return ErrorWord("journal-binding");
    if (!is_lower_hex(b.package_sha256, 64))
        return ErrorWord("journal-binding");
    if (!valid_service_name(b.service_name))
        return ErrorWord("journal-binding");
    if (const auto checked = check_service_command(service_command_for(b.executable)); !checked) {
        return checked.error();
    }
    const auto new_version = parse_version(b.new_version);
    if (!new_version)
        return new_version.error();
    const auto old_version = parse_version(b.old_version);
    if (!old_version)
        return old_version.error();
    // The new version must be strictly higher: a downgrade and a repeat of the same version both
    // fail here.
    if (!(*old_version < *new_version))
        return ErrorWord("journal-version");
    return {};
}

// Compares all fields exactly, was_running included. The executable is compared as text, so the
// same path in another case or with a "\\?\" prefix counts as different.
bool binding_equals(const Binding& a, const Binding& b) {
    return a == b;
}

nlohmann::ordered_json serialize_binding(const Binding& b) {
    nlohmann::ordered_json j;
    j["transaction_id"] = b.transaction_id;
    j["service_name"] = b.service_name;
    j["executable"] = b.executable;
    j["package_sha256"] = b.package_sha256;
    j["old_version"] = b.old_version;
    j["new_version"] = b.new_version;
    j["was_running"] = b.was_running;
    return j;
}

// The positions in v follow the key list below, so the list and the reads after it must keep the
// same order. One value of the wrong type rejects the whole record.
std::optional<Binding> deserialize_binding(const nlohmann::ordered_json& json) {
    const auto values = record_values(json, {"transaction_id", "service_name", "executable", "package_sha256",
                                             "old_version", "new_version", "was_running"});
    if (!values)
        return std::nullopt;
    const auto& v = *values;
    auto id = json_string(v[0]);
    auto service = json_string(v[1]);
    auto executable = json_string(v[2]);
    auto sha = json_string(v[3]);
    auto old_version = json_string(v[4]);
    auto new_version = json_string(v[5]);
    const auto running = json_bool(v[6]);
    if (!id || !service || !executable || !sha || !old_version || !new_version || !running) {
        return std::nullopt;
    }
    return Binding{std::move(*id),  std::move(*service),     std::move(*executable),
                   std::move(*sha), std::move(*old_version), std::move(*new_version),
                   *running};
}

} // namespace vesk

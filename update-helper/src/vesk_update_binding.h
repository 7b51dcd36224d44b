// The identity of one update transaction, written into every record that belongs to it.
#pragma once

#include "vesk_update_error.h"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk {

// Fields in declaration order, which is also the order of the keys when written.
struct Binding {
    std::string transaction_id; // 32 lower-case hex digits; the directory is "txn-" + id
    std::string service_name;
    std::string executable; // full path of the host executable, possibly "\\?\"-prefixed
    std::string package_sha256;
    std::string old_version;
    std::string new_version;
    bool was_running = false;

    friend bool operator==(const Binding&, const Binding&) = default;
};

Result<void> validate_binding(const Binding& binding);
bool binding_equals(const Binding& a, const Binding& b);

nlohmann::ordered_json serialize_binding(const Binding& binding);
// Strict: the seven keys exactly once each (or the seven values as an array in order); nothing
// for anything else. The caller chooses the word.
std::optional<Binding> deserialize_binding(const nlohmann::ordered_json& json);

// Whether text is exactly `length` characters of 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t length);

} // namespace vesk

/*
 * Turns text into a Json value through the parser's event interface, so that a repeated key is
 * caught as it arrives, and turns values back into compact text for storing and hashing.
 * StrictBuilder grows the tree in place and parse_json_strict hands it out only after a complete
 * parse. record_values then brings the object and the array form of a record to one list in
 * declaration order, from which single members are read with a type check. record_checksum hashes
 * such a list, so the result does not depend on the form a record was read from.
 */
#include "vesk_update_json.h"

#include "vesk_update_sha256.h"

#include <algorithm>
#include <unordered_set>

namespace vesk {
namespace {

// Builds the value from the parser's events, refusing a repeated key. Returning false from an
// event stops the parse.
class StrictBuilder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(Json::object()); }
    // The set belongs to the innermost object, so {"a":{"a":1}} passes while {"a":1,"a":2} stops
    // at the second key. A nested object may overwrite m_key, because its own slot was made when
    // it opened.
    bool key(string_t& value) override {
        if (!m_open.back().keys.insert(value).second)
            return false;
        m_key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    Json take() { return std::move(m_root); }

private:
    struct Open {
        Json* container;
        std::unordered_set<std::string> keys;
    };

    // Where the next value goes; only the innermost open container receives values, so the
    // pointers to its ancestors stay valid.
    Json* place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& container = *m_open.back().container;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& slot = container[m_key];
        slot = std::move(value);
        return &slot;
    }

    bool add(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json empty) {
        // The empty container goes into its parent first, so the stack holds the address of the
        // stored value and not of a temporary.
        m_open.push_back({place(std::move(empty)), {}});
        return true;
    }
    bool close() {
        m_open.pop_back();
        return true;
    }

    Json m_root;
    std::vector<Open> m_open;
    std::string m_key;
};

} // namespace

std::optional<Json> parse_json_strict(std::string_view text) {
    StrictBuilder builder;
    // The last argument makes the parser refuse text after the value. A half-built tree is dropped
    // with the builder.
    if (!Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) {
        return std::nullopt;
    }
    return builder.take();
}

std::string write_json(const Json& value) {
    return value.dump();
}

std::optional<std::vector<Json>> record_values(const Json& value,
                                               std::initializer_list<std::string_view> names,
                                               std::initializer_list<std::string_view> optional) {
    std::vector<Json> values;
    values.reserve(names.size());
    if (value.is_array()) {
        // Without names the count is the only check, so even an optional member needs a value
        // here.
        if (value.size() != names.size())
            return std::nullopt;
        for (const Json& member : value)
            values.push_back(member);
        return values;
    }
    // The strict reader has refused repeated keys already, so every key found among the names and
    // no other key means exactly these keys.
    if (!value.is_object())
        return std::nullopt;
    std::size_t found = 0;
    for (std::string_view name : names) {
        const auto member = value.find(name);
        if (member != value.end()) {
            values.push_back(*member);
            ++found;
        } else if (std::find(optional.begin(), optional.end(), name) != optional.end()) {
            values.push_back(nullptr);
        } else {
            return std::nullopt;
        }
    }
    // Missing optional keys are not counted. With names a and b, b optional, {"a":1} finds 1 of 1
    // and passes; {"a":1,"c":2} finds 1 of 2 and is refused.
    if (found != value.size())
        return std::nullopt;
    return values;
}

std::string record_checksum(std::span<const Json> values) {
    Json array = Json::array();
    for (const Json& value : values)
        array.push_back(value);
    const std::string text = write_json(array);
    return sha256_hex(text);
}

std::optional<std::string> json_string(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<bool> json_bool(const Json& value) {
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

} // namespace vesk

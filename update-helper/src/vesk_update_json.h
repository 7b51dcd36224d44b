// The strict JSON of the helper's records. Writing is compact with keys in declaration order.
// Reading refuses a repeated key at any depth, text after the value other than white space and
// ill-formed UTF-8; a record takes its keys in any order but refuses a missing or unknown one,
// and also takes its values as an array in declaration order. Integers must be whole numbers
// within their width: a sign, a fraction, an exponent or an out-of-range value is refused.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

using Json = nlohmann::ordered_json;

// One JSON value, or nothing when the text breaks any reading rule above.
std::optional<Json> parse_json_strict(std::string_view text);

// Compact JSON: no white space, keys in the order they were added, "/" and non-ASCII unchanged,
// control characters as \b \f \n \r \t or \u00xx. Throws (nlohmann::json::type_error) on a
// string that is not well-formed UTF-8; a worker that does so ends abnormally.
std::string write_json(const Json& value);

// The members of a record in declaration order: from an object with exactly the given keys, in
// any order, or from an array of exactly that many values. Nothing for anything else. Keys named
// in `optional` may be missing from the object form and then read as null.
std::optional<std::vector<Json>> record_values(const Json& value,
                                               std::initializer_list<std::string_view> names,
                                               std::initializer_list<std::string_view> optional = {});

// The lower-case hexadecimal SHA-256 of the compact JSON array of the given values: the
// "checksum" of a record over its other members, in declaration order.
std::string record_checksum(std::span<const Json> values);

template <std::unsigned_integral T> std::optional<T> json_unsigned(const Json& value) {
    if (!value.is_number_unsigned())
        return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(number);
}

std::optional<std::string> json_string(const Json& value);
std::optional<bool> json_bool(const Json& value);

} // namespace vesk

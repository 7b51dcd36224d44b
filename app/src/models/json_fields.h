// Strict readers of one field of a decoded JSON object: a missing or mistyped field throws.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

using Json = nlohmann::ordered_json;

namespace json_fields {

// The object itself; throws std::invalid_argument when `value` is not an object.
const Json& objectOf(const Json& value, const char* what);
// A member of an object; throws std::invalid_argument when missing.
const Json& member(const Json& object, const char* key);
// A real number written with a fraction; a whole number is refused like a missing one.
double real(const Json& object, const char* key);
QString text(const Json& object, const char* key);
bool boolean(const Json& object, const char* key);
// The text of `key`, `fallback` when absent; throws when present but not a text.
QString textOr(const Json& object, const char* key, const QString& fallback = {});

} // namespace json_fields

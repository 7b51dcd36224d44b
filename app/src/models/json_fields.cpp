/*
 * Fetches one field of a JSON object and checks its exact type before converting, so nothing is
 * coerced. The typed readers go through member, and every refusal is a std::invalid_argument.
 */
#include "models/json_fields.h"

#include <stdexcept>
#include <string>

namespace json_fields {

namespace {

[[noreturn]] void fail(const char* key, const char* expected)
{
    throw std::invalid_argument(std::string("\"") + key + "\" is missing or not " + expected);
}

} // namespace

const Json& objectOf(const Json& value, const char* what)
{
    if (!value.is_object())
        throw std::invalid_argument(std::string(what) + " is not an object");
    return value;
}

const Json& member(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        fail(key, "present");
    return object.at(key);
}

double real(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    // Holds for 1.0 but not for 1, which the parser stores as an integer.
    if (!value.is_number_float())
        fail(key, "a real number");
    return value.get<double>();
}

QString text(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_string())
        fail(key, "a text");
    return QString::fromStdString(value.get<std::string>());
}

bool boolean(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_boolean())
        fail(key, "a boolean");
    return value.get<bool>();
}

QString textOr(const Json& object, const char* key, const QString& fallback)
{
    // A non-object gives the fallback too. A key holding null does not: it counts as present,
    // reaches text and throws.
    if (!object.is_object() || !object.contains(key))
        return fallback;
    return text(object, key);
}

} // namespace json_fields

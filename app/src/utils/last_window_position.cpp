/*
 * Writes a saved window frame as a JSON object and reads it back. An absent field is written as
 * null, and a null or missing key is read as absent, so a record with gaps survives the round
 * trip. Reading is all or nothing: one field of the wrong type throws, and loadFromString() turns
 * that into a warning and no result.
 */
#include "utils/last_window_position.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

Json number(const std::optional<double>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json flag(const std::optional<bool>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

std::optional<double> readNumber(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // The parser keeps 1280 as an integer and 1280.0 as a float, so the first throws and the
    // second passes. toJson() dumps doubles in the second form, so its own output is readable.
    if (!it->is_number_float())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a real number");
    return it->get<double>();
}

std::optional<bool> readFlag(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a boolean");
    return it->get<bool>();
}

} // namespace

QString LastWindowPosition::toJson() const
{
    // The ordered JSON type keeps the keys in this order in the text.
    const Json json{
        {"width", number(width)},
        {"height", number(height)},
        {"offsetWidth", number(offsetWidth)},
        {"offsetHeight", number(offsetHeight)},
        {"isMaximized", flag(isMaximized)},
        {"isFullscreen", flag(isFullscreen)},
    };
    return QString::fromStdString(json.dump());
}

std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    try {
        const Json json = Json::parse(text.toStdString());
        // On an array or a plain value find() reports nothing found, so without this test "[]"
        // would load as a record with every field absent.
        if (!json.is_object())
            throw std::invalid_argument("not a JSON object");
        // The values are matched to the members by position, so this order must follow the
        // declaration of the struct.
        return LastWindowPosition{readNumber(json, "width"),       readNumber(json, "height"),
                                  readNumber(json, "offsetWidth"), readNumber(json, "offsetHeight"),
                                  readFlag(json, "isMaximized"),   readFlag(json, "isFullscreen")};
    } catch (const std::exception& e) {
        qWarning().noquote()
            << QStringLiteral("Failed to load LastWindowPosition \"%1\" %2").arg(text, e.what());
        return std::nullopt;
    }
}

#include "models/display.h"

#include <QDebug>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// A whole number or a real within int's range (a real is truncated); anything else fails the event.
int intOf(const Json& object, const char* key)
{
    const Json& value = object.at(key);
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (value.is_number_unsigned()
                ? value.get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())
                : number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return int(number);
    } else if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return int(number);
    } else {
        return value.get<int>(); // throws the wrong type's error
    }
    throw std::out_of_range(std::string("display field \"") + key + "\" out of range: " + value.dump());
}

} // namespace

Display Display::fromJson(const Json& object)
{
    Display display;
    if (object.contains("x"))
        display.x = object.at("x").get<double>();
    if (object.contains("y"))
        display.y = object.at("y").get<double>();
    if (object.contains("width"))
        display.width = intOf(object, "width");
    if (object.contains("height"))
        display.height = intOf(object, "height");
    display.cursorEmbedded = object.contains("cursor_embedded") &&
                             object.at("cursor_embedded").is_number_integer() &&
                             object.at("cursor_embedded").get<int64_t>() == 1;
    if (object.contains("original_width"))
        display.originalWidth = intOf(object, "original_width");
    if (object.contains("original_height"))
        display.originalHeight = intOf(object, "original_height");
    if (object.contains("scaled_width")) {
        const Json& value = object.at("scaled_width");
        const QString text =
            QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
        bool ok = false;
        const qlonglong scaledWidth = text.toLongLong(&ok);
        if (ok && scaledWidth > 0 && display.width > 0) {
            display.scale = std::max(1.0, double(display.width) / double(scaledWidth));
        } else {
            qDebug().noquote() << QStringLiteral(
                                      "Invalid scaled_width (%1) or width (%2), using default scale 1.0")
                                      .arg(text)
                                      .arg(display.width);
        }
    }
    return display;
}

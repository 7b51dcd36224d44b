/*
 * Builds a Display from one of the peer's JSON objects. An absent field keeps the struct's
 * default, a bad size throws, and a bad scaled width is only logged. The width has to be read
 * before the scale, which is derived from it.
 */
#include "models/display.h"

#include "common/checked_int.h"

#include <QDebug>

#include <stdexcept>
#include <string>

namespace {

// Leaves `field` as it is when `key` is absent.
void readInt(const Json& object, const char* key, int& field)
{
    const auto it = object.find(key);
    if (it == object.end())
        return;
    const std::optional<int> value = intOfJson(*it);
    if (!value)
        throw std::invalid_argument("\"" + std::string(key) + "\" is not a number within int: " + it->dump());
    field = *value;
}

} // namespace

Display Display::fromJson(const Json& object)
{
    Display display;
    if (object.contains("x"))
        display.x = object.at("x").get<double>();
    if (object.contains("y"))
        display.y = object.at("y").get<double>();
    readInt(object, "width", display.width);
    readInt(object, "height", display.height);
    // The type is tested first, so true and 1.0 count as not embedded; only the integer 1 does.
    display.cursorEmbedded = object.contains("cursor_embedded") &&
                             object.at("cursor_embedded").is_number_integer() &&
                             intOfJson(object.at("cursor_embedded")) == 1;
    readInt(object, "original_width", display.originalWidth);
    readInt(object, "original_height", display.originalHeight);
    if (object.contains("scaled_width")) {
        const Json& value = object.at("scaled_width");
        // A number and a text are both accepted; a real such as 1440.0 fails the integer parse and
        // leaves the scale at 1.
        const QString text =
            QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
        bool ok = false;
        const qlonglong scaledWidth = text.toLongLong(&ok);
        if (ok && scaledWidth > 0 && display.width > 0) {
            // A width of 2880 with a scaled width of 1440 gives 2; 1920 with 3840 gives 0.5, which
            // is raised to 1.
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

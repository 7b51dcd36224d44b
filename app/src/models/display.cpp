#include "models/display.h"

#include <QDebug>

#include <string>

Display Display::fromJson(const Json& object)
{
    Display display;
    if (object.contains("x"))
        display.x = object.at("x").get<double>();
    if (object.contains("y"))
        display.y = object.at("y").get<double>();
    if (object.contains("width"))
        display.width = object.at("width").get<int>();
    if (object.contains("height"))
        display.height = object.at("height").get<int>();
    display.cursorEmbedded = object.contains("cursor_embedded") &&
                             object.at("cursor_embedded").is_number_integer() &&
                             object.at("cursor_embedded").get<int64_t>() == 1;
    if (object.contains("original_width"))
        display.originalWidth = object.at("original_width").get<int>();
    if (object.contains("original_height"))
        display.originalHeight = object.at("original_height").get<int>();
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

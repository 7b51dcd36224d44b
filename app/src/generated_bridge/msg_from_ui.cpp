/*
 * Serialises the message to JSON text, and that text to UTF-8 bytes.
 */
#include "generated_bridge/msg_from_ui.h"

#include <nlohmann/json.hpp>

QString MsgFromUi::toString() const
{
    // ordered_json keeps insertion order, so the assignments below fix the key order.
    nlohmann::ordered_json json;
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["location"] = location.toStdString();
    json["key"] = key.toStdString();
    json["value"] = value.toStdString();
    json["action"] = action.toStdString();
    return QString::fromStdString(json.dump());
}

QByteArray MsgFromUi::toEventBytes() const
{
    return toString().toUtf8();
}

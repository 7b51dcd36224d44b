/*
 * Decides whether a value may pass between windows and turns such values into text. The check
 * walks nested data by mutual recursion: isPlainWindowData tests a map's values with
 * isPlainVariant, which goes back to it for an inner map. It is a list of allowed types, so a type
 * not named there is refused.
 */
#include "platform/window_call_value.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>

namespace {

bool isPlainVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    // An invalid QVariant reports this type and counts as null.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return true;
    case QMetaType::QVariantList: {
        const auto list = value.toList();
        // One bad element refuses the whole list, and with it the map around it: {"a": [1,
        // pointer]} fails, while an empty list passes.
        return std::all_of(list.begin(), list.end(), isPlainVariant);
    }
    case QMetaType::QVariantMap:
        return isPlainWindowData(value.toMap());
    // Near relatives such as QStringList and QByteArray have type ids of their own and end here
    // too.
    default:
        return false;
    }
}

} // namespace

bool isPlainWindowData(const QVariantMap& map)
{
    return std::all_of(map.begin(), map.end(), isPlainVariant);
}

bool isPlainWindowValue(const WindowCallValue& value)
{
    // The other kinds are plain by their type; a map alone can carry arbitrary variants.
    if (const auto* map = std::get_if<QVariantMap>(&value))
        return isPlainWindowData(*map);
    return true;
}

QVariantMap windowIdArgument(int windowId)
{
    return QVariantMap{{QStringLiteral("id"), windowId}};
}

QString windowCallText(const WindowCallValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* json = std::get_if<JsonText>(&value))
        return json->text;
    return {};
}

QString windowCallValueToString(const WindowCallValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return QStringLiteral("null");
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto* map = std::get_if<QVariantMap>(&value))
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(*map)).toJson(QJsonDocument::Compact));
    // Just the two text kinds are left at this point.
    return windowCallText(value);
}

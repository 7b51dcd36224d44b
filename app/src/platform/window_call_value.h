// What one window may hand another: nothing, a boolean answer, a plain text, a JSON text or a map of plain
// data.
#pragma once

#include <QString>
#include <QVariantMap>

#include <variant>

struct JsonText {
    QString text;
    bool operator==(const JsonText&) const = default;
};

using WindowCallValue = std::variant<std::monostate, bool, QString, JsonText, QVariantMap>;

// True when a map holds only plain data (null, booleans, numbers, texts, lists and maps of those),
// so no object of one instance can reach another.
bool isPlainWindowData(const QVariantMap& map);
bool isPlainWindowValue(const WindowCallValue& value);

// {"id": windowId}, the argument of "show" and "hide".
QVariantMap windowIdArgument(int windowId);

// The text of a plain or JSON text; empty for the other kinds.
QString windowCallText(const WindowCallValue& value);
// For logs: the text, the map as JSON, "true"/"false" or "null".
QString windowCallValueToString(const WindowCallValue& value);

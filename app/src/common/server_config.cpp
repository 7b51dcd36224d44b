/*
 * Decodes server settings from text in two attempts, first as plain JSON and then as the reversed
 * Base64 form. The parsing helpers report failure as an empty optional, so the second attempt can
 * follow the first; only decode() and the member reader throw.
 */
#include "common/server_config.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <algorithm>
#include <optional>

namespace {

using Json = nlohmann::ordered_json;

std::optional<Json> parseObject(const QByteArray& utf8)
{
    // The last argument turns parse exceptions off, so bad input comes back as a discarded value.
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    // Decoding aborts on a foreign character, so a text with "+" or "/" fails the URL-safe
    // alphabet and then gets its chance with the standard one.
    for (const auto alphabet : {QByteArray::Base64UrlEncoding, QByteArray::Base64Encoding}) {
        auto result =
            QByteArray::fromBase64Encoding(bytes, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (result)
            return *result;
    }
    return std::nullopt;
}

std::optional<Json> parseExported(const QString& text)
{
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    const auto bytes = decodeBase64(reversed);
    if (!bytes)
        return std::nullopt;
    // Malformed UTF-8 is replaced, not refused.
    return parseObject(QString::fromUtf8(*bytes).toUtf8());
}

QString textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    // A missing key is accepted as "", but a number or null under it is refused.
    if (!it->is_string())
        throw ServerConfigError(std::string("server configuration value is not a text: ") + key);
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

ServerConfig ServerConfig::decode(const QString& text)
{
    auto object = parseObject(text.toUtf8());
    if (!object)
        object = parseExported(text);
    if (!object)
        throw ServerConfigError("not a server configuration");
    return ServerConfig{textMember(*object, "host"), textMember(*object, "relay"), textMember(*object, "api"),
                        textMember(*object, "key")};
}

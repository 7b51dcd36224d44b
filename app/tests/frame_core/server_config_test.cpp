/*
 * Checks ServerConfig::decode with the forms of text it accepts and with texts it must refuse. The
 * helper builds the exported form from JSON, so the same four fields are expected from plain JSON
 * and from each Base64 variant. Missing fields read as empty, while a malformed text ends in a
 * ServerConfigError.
 */
#include "common/server_config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The exported form: Base64 of the JSON, reversed.
QString exported(const QByteArray& json, QByteArray::Base64Options alphabet)
{
    // The JSON 42 becomes "NDI=" and, reversed, "=IDN", so padding stands at the front of an
    // exported text.
    QString text = QString::fromLatin1(json.toBase64(alphabet));
    std::reverse(text.begin(), text.end());
    return text;
}

TEST(ServerConfigDecode, ReadsPlainAndExportedForms)
{
    // The key holds '+', '/' and '=' itself, and these must come back unchanged whichever alphabet
    // encodes the text around them.
    const QByteArray json =
        R"({"host":"id.example:21116","relay":"relay.example","api":"https://api.example","key":"k+/?=="})";
    const struct {
        const char* name;
        QString text;
    } rows[] = {
        {"plain JSON", QString::fromLatin1(json)},
        {"exported, URL-safe", exported(json, QByteArray::Base64UrlEncoding)},
        {"exported, standard", exported(json, QByteArray::Base64Encoding)},
        {"exported, no padding",
         exported(json, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ServerConfig config = ServerConfig::decode(row.text);
        EXPECT_EQ(config.idServer, "id.example:21116");
        EXPECT_EQ(config.relayServer, "relay.example");
        EXPECT_EQ(config.apiServer, "https://api.example");
        EXPECT_EQ(config.key, "k+/?==");
    }
}

TEST(ServerConfigDecode, MissingKeysReadEmptyAndBadTextsThrow)
{
    const ServerConfig partial = ServerConfig::decode(R"({"host":"h"})");
    EXPECT_EQ(partial.idServer, "h");
    EXPECT_EQ(partial.relayServer, "");
    EXPECT_EQ(partial.key, "");

    // The last row decodes properly from Base64 and is valid JSON, but a number is not an object,
    // so it fails with the same error type as the others.
    const struct {
        const char* name;
        QString text;
    } rows[] = {
        {"not JSON nor Base64", "not a config!"},
        {"JSON list", "[1]"},
        {"value not a text", R"({"host":1})"},
        {"Base64 of a non-object", exported("42", QByteArray::Base64Encoding)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(ServerConfig::decode(row.text), ServerConfigError);
    }
}

} // namespace

// The server settings as imported and exported by the server-settings dialog.
#pragma once

#include <QString>

#include <stdexcept>

struct ServerConfig {
    QString idServer;
    QString relayServer;
    QString apiServer;
    QString key;

    // A plain JSON object, or the exported form: the text reversed, then Base64 (URL-safe or
    // standard), UTF-8 with malformed bytes replaced, then JSON. Keys "host", "relay", "api"
    // and "key", each "" when missing. Throws ServerConfigError when neither form parses or a
    // value is not a text.
    static ServerConfig decode(const QString& text);
};

struct ServerConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/*
 * Takes server settings from a form or a copied text, cleans them, tests them and writes them to
 * the core options. importConfig only decodes and then starts storeAndReport without waiting; that
 * task awaits setServerConfig and toasts the result. Nothing is written until both server tests
 * and the API prefix check have passed. The tasks go on using the importer after suspending, so it
 * has to outlive them.
 */
#include "utils/server_config_import.h"

#include "common/option_keys.h"
#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/option_helpers.h"

#include <QDebug>

namespace {

// Trims first so that a slash before trailing blanks is found: " host/ " becomes "host". Only one
// slash goes, so "host//" becomes "host/".
QString trimmedAddress(const QString& address)
{
    QString result = address.trimmed();
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

void setError(Observable<QString>* error, const QString& text)
{
    if (error)
        error->set(text);
}

} // namespace

ServerConfig ServerConfigImporter::normalised(ServerConfig config)
{
    return ServerConfig{trimmedAddress(config.idServer), trimmedAddress(config.relayServer),
                        trimmedAddress(config.apiServer), config.key.trimmed()};
}

QCoro::Task<bool> ServerConfigImporter::testServer(QString server, Observable<QString>* error)
{
    if (server.isEmpty())
        co_return true;
    // The core answers with an error text, and an empty answer means the server is accepted. The
    // empty text is set as well, which clears an error left by an earlier test.
    const QString answer = co_await m_ffi.ffiBind().mainTestIfValidServer(server, true);
    const QString shown = answer.isEmpty() ? QString() : m_helpers.translate(answer);
    setError(error, shown);
    co_return answer.isEmpty();
}

QCoro::Task<bool> ServerConfigImporter::setServerConfig(ServerConfigForm form, ServerConfig config)
{
    config = normalised(std::move(config));
    // Filled before the tests, so a refused configuration stays visible in its normalised form. A
    // QPointer turns null when its field is destroyed, and such a field is skipped.
    if (form.controllers) {
        const std::array<QString, 4> texts{config.idServer, config.relayServer, config.apiServer, config.key};
        for (size_t i = 0; i < texts.size(); ++i) {
            if (QLineEdit* field = (*form.controllers)[i])
                field->setText(texts[i]);
        }
    }
    if (!co_await testServer(config.idServer, form.errors[0]))
        co_return false;
    if (!co_await testServer(config.relayServer, form.errors[1]))
        co_return false;
    if (!config.apiServer.isEmpty() && !config.apiServer.startsWith(QLatin1String("http://")) &&
        !config.apiServer.startsWith(QLatin1String("https://"))) {
        setError(form.errors[2], m_helpers.translate(QStringLiteral("API Server")) + QStringLiteral(": ") +
                                     m_helpers.translate(QStringLiteral("invalid_http")));
        co_return false;
    }

    TavrixImpl& core = m_ffi.ffiBind();
    // Read before the options are written, because the sign-out below needs the address in use
    // until now. The change is judged by the core's two answers, not by config.apiServer.
    const QString oldApiServer = co_await core.mainGetApiServer();
    co_await core.mainSetOption(QLatin1String(OptionKey::kCustomRendezvousServer), config.idServer);
    co_await core.mainSetOption(QLatin1String(OptionKey::kRelayServer), config.relayServer);
    co_await core.mainSetOption(QLatin1String(OptionKey::kApiServer), config.apiServer);
    co_await core.mainSetOption(QLatin1String(OptionKey::kKey), config.key);
    const QString newApiServer = co_await core.mainGetApiServer();

    const bool signedIn = m_account.userName && !m_account.userName().isEmpty();
    // Signs out against the old server, where the session belongs. A first API server, with the
    // old one empty, signs nobody out.
    if (!oldApiServer.isEmpty() && oldApiServer != newApiServer && signedIn && m_account.logOut)
        co_await m_account.logOut(oldApiServer);
    co_return true;
}

std::optional<ServerConfig> ServerConfigImporter::importConfig(ServerConfigForm form,
                                                               std::optional<QString> text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        m_toast(m_helpers.translate(QStringLiteral("Clipboard is empty")));
        return std::nullopt;
    }
    ServerConfig config;
    try {
        config = ServerConfig::decode(trimmed);
    } catch (const ServerConfigError&) {
        m_toast(m_helpers.translate(QStringLiteral("Invalid server configuration")));
        return std::nullopt;
    }
    if (config.idServer.isEmpty()) {
        m_toast(m_helpers.translate(QStringLiteral("Invalid server configuration")));
        // The decoded configuration is returned although it was not stored, so a returned value
        // does not prove a successful import.
        return config;
    }
    // A QCoro task starts at once and runs on when its Task object is dropped, so storing may
    // still be under way when the configuration is returned.
    storeAndReport(std::move(form), config);
    return config;
}

QCoro::Task<void> ServerConfigImporter::storeAndReport(ServerConfigForm form, ServerConfig config)
{
    // Stays false when setServerConfig throws, so an exception and a refused server end in the
    // same toast.
    bool stored = false;
    try {
        stored = co_await setServerConfig(std::move(form), std::move(config));
    } catch (const std::exception& error) {
        // Nobody awaits this task, so the failure is reported here.
        qWarning().noquote() << "setServerConfig failed: " + QString::fromUtf8(error.what());
    }
    m_toast(m_helpers.translate(stored ? QStringLiteral("Import server configuration successfully")
                                       : QStringLiteral("Invalid server configuration")));
}

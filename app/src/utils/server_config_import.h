// Checks and stores server settings, and imports them from a copied configuration text.
#pragma once

#include "common/observable.h"
#include "common/server_config.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

class OptionHelpers;
class PlatformFFI;

// The dialog the settings are edited in: its four fields (ID server, relay server, API server,
// key) when it has them, and the error texts under the first three.
struct ServerConfigForm {
    std::optional<std::array<QPointer<QLineEdit>, 4>> controllers;
    std::array<Observable<QString>*, 3> errors{}; // not owned; outlive the calls
};

// What the import needs of the account: the signed-in user's name ("" when signed out) and the
// sign-out against a given API server.
struct ServerConfigAccount {
    std::function<QString()> userName;
    std::function<QCoro::Task<void>(QString apiServer)> logOut;
};

// One per window instance; UI thread only.
class ServerConfigImporter {
public:
    using Toast = std::function<void(const QString& text)>;

    ServerConfigImporter(PlatformFFI& ffi, const OptionHelpers& helpers, ServerConfigAccount account,
                         Toast toast)
        : m_ffi(ffi), m_helpers(helpers), m_account(std::move(account)), m_toast(std::move(toast))
    {
    }

    // Normalises, tests and stores the four settings; false (nothing stored) when a server is
    // refused. Signs out when the API server in use changed while a user is signed in.
    QCoro::Task<bool> setServerConfig(ServerConfigForm form, ServerConfig config);

    // Decodes the text and, when it names an ID server, stores it without waiting; toasts the
    // outcome. Nothing for an empty or undecodable text.
    std::optional<ServerConfig> importConfig(ServerConfigForm form, std::optional<QString> text);

    // Trimmed, one trailing "/" removed from the three addresses.
    static ServerConfig normalised(ServerConfig config);

private:
    QCoro::Task<void> storeAndReport(ServerConfigForm form, ServerConfig config);
    QCoro::Task<bool> testServer(QString server, Observable<QString>* error);

    PlatformFFI& m_ffi;             // not owned
    const OptionHelpers& m_helpers; // not owned
    ServerConfigAccount m_account;
    Toast m_toast;
};

// Masks passwords, connection tokens, access tokens and authorisation headers before text is logged.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr auto kMaskedSecret = "***";

// Masks secrets inside free text: JSON members ("password": "…", "connToken", "access_token",
// "token", "Authorization"), query values (password=…, access_token=…), "--password <value>",
// "Authorization: …" header lines and "Bearer <token>".
QString maskSecrets(const QString& text);

// Masks the value following "--password" and any argument that itself holds a secret.
QStringList maskArguments(const QStringList& arguments);

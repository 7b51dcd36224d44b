// Masks passwords, connection tokens, access tokens and authorisation headers before text is logged.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr auto kMaskedSecret = "***";

// Masks secrets inside free text: JSON members ("password": "…", "connToken", "access_token",
// "token", "Authorization"), query values (password=…, access_token=…), "--password <value>",
// "Authorization: …" header lines and "Bearer <token>".
QString maskSecrets(const QString& text);

// Masks every argument the connection-switch parse reads as a password, the value following each
// "--password", and the secrets inside any other argument.
QStringList maskArguments(const QStringList& arguments);

// How option texts read as booleans and how booleans are written back.
#pragma once

#include <QString>

// The default texts a build writes; all empty outside a custom client.
struct DefaultOptions {
    bool customClient = false;

    QString yes() const { return customClient ? QStringLiteral("Y") : QString(); }
    QString no() const { return customClient ? QStringLiteral("N") : QString(); }
    QString lang() const { return customClient ? QStringLiteral("default") : QString(); }
    QString theme() const { return customClient ? QStringLiteral("system") : QString(); }
    QString whitelist() const { return customClient ? QStringLiteral(",") : QString(); }
    QString approveMode() const { return customClient ? QStringLiteral("password-click") : QString(); }
    QString accessMode() const { return customClient ? QStringLiteral("custom") : QString(); }
};

bool option2bool(const QString& key, const QString& value);
QString bool2option(const QString& key, bool value, const DefaultOptions& defaults);

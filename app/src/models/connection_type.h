// The per-peer description of a connection: security, direct or relayed, stream type.
#pragma once

#include "common/observable.h"

#include <QString>

class ConnectionType {
public:
    static constexpr auto kInvalidValue = "InvalidValueStr";

    Observable<QString> secure{QString::fromLatin1(kInvalidValue)};
    Observable<QString> direct{QString::fromLatin1(kInvalidValue)};
    Observable<QString> streamType{QString::fromLatin1(kInvalidValue)};

    void setSecure(bool value) { secure.set(value ? QStringLiteral("secure") : QStringLiteral("insecure")); }
    // The empty text for a direct connection, "_relay" for a relayed one (icon names join both).
    void setDirect(bool value) { direct.set(value ? QString() : QStringLiteral("_relay")); }
    void setStreamType(const QString& value) { streamType.set(value); }

    bool isValid() const
    {
        const QString invalid = QString::fromLatin1(kInvalidValue);
        return secure.value() != invalid && direct.value() != invalid && streamType.value() != invalid;
    }
};

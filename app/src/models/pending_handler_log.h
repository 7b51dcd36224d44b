// The debug line of a handler whose model is filled in by a later piece of work.
#pragma once

#include <QDebug>
#include <QString>

inline void logPendingHandler(const char* owner, const char* handler)
{
    qDebug().noquote()
        << QStringLiteral("[%1] %2: not handled yet").arg(QLatin1String(owner), QLatin1String(handler));
}

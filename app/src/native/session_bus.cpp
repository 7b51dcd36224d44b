/*
 * Looks for a bus address in the environment, then for a socket named bus in the runtime folder,
 * without connecting to either.
 */
#include "native/session_bus.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

bool sessionBusAvailable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

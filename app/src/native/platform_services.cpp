/*
 * Asks Qt and rtlGetVersion() for facts about the machine and turns an empty answer or a failed
 * status into std::runtime_error. The application's version is the exception: when none was set on
 * QCoreApplication, it falls back to the compiled-in VESKARA_APP_VERSION.
 */
#include "native/platform_services.h"

#include "native/win_version.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QSysInfo>

#include <cstring>
#include <stdexcept>

QString NativePlatformServices::documentsDirectory() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        throw std::runtime_error("no documents location");
    return path;
}

uint32_t NativePlatformServices::windowsBuildNumber() const
{
    OsVersionInfoEx info;
    std::memset(&info, 0, sizeof info);
    // rtlGetVersion() compares this field with the record's size and refuses a mismatch, so it is
    // set after the memset, which would zero it, and before the call.
    info.dwOSVersionInfoSize = sizeof info;
    if (const int32_t status = rtlGetVersion(&info); status != 0)
        throw std::runtime_error("RtlGetVersion failed with status " + std::to_string(status));
    return info.dwBuildNumber;
}

QString NativePlatformServices::computerName() const
{
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        throw std::runtime_error("no computer name");
    return name;
}

QString NativePlatformServices::applicationVersion() const
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(VESKARA_APP_VERSION) : version;
}

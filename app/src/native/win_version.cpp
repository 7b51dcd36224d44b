/*
 * Fills the version record from a single build number, taken from the environment value or the
 * default, and derives major and minor from it. A value that is set but does not parse as an
 * unsigned number fails the call instead of falling back to the default.
 */
#include "native/win_version.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace {

constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusInvalidParameter = static_cast<int32_t>(0xC000000D);

struct VersionOfBuild {
    uint32_t fromBuild;
    uint32_t major;
    uint32_t minor;
};

// Builds from 10240 on report 10.0, as the system does; 7601 and similar report 6.1.
VersionOfBuild versionOf(uint32_t build)
{
    // The first match wins, so the thresholds must stay in descending order: 9600 gives 6.3, 9599
    // gives 6.2.
    if (build >= 10240)
        return {build, 10, 0};
    if (build >= 9600)
        return {build, 6, 3};
    if (build >= 9200)
        return {build, 6, 2};
    if (build >= 7600)
        return {build, 6, 1};
    return {build, 6, 0};
}

} // namespace

int32_t rtlGetVersion(OsVersionInfoEx* info)
{
    // Checked before anything is written, so a refused record is left as it was.
    if (!info || info->dwOSVersionInfoSize != sizeof(OsVersionInfoEx))
        return kStatusInvalidParameter;
    uint32_t build = kDefaultWindowsBuild;
    if (qEnvironmentVariableIsSet(kWindowsBuildVariable)) {
        bool ok = false;
        build = qEnvironmentVariable(kWindowsBuildVariable).toUInt(&ok);
        if (!ok)
            return kStatusInvalidParameter;
    }
    const auto version = versionOf(build);
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = build;
    info->dwPlatformId = 2;
    return kStatusSuccess;
}

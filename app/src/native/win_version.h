// Stand-in for the system's version query: reports the Windows build number chosen by the
// environment value VESKARA_WINDOWS_BUILD (a Windows 11 build when unset).
#pragma once

#include <cstdint>

// The system's extended version record: 284 bytes, size field first, build number fourth.
struct OsVersionInfoEx {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
    uint16_t wServicePackMajor;
    uint16_t wServicePackMinor;
    uint16_t wSuiteMask;
    uint8_t wProductType;
    uint8_t wReserved;
};
static_assert(sizeof(OsVersionInfoEx) == 284);

inline constexpr auto kWindowsBuildVariable = "VESKARA_WINDOWS_BUILD";
inline constexpr uint32_t kDefaultWindowsBuild = 22631; // Windows 11 23H2

// 0 on success; a non-zero status for a wrong size field or an unreadable build value.
int32_t rtlGetVersion(OsVersionInfoEx* info);

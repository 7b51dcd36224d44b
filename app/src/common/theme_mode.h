// The UI's theme mode and its short text.
#pragma once

#include <QString>

enum class ThemeMode { system, light, dark };

// "light", "dark" or "system".
inline QString toShortString(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

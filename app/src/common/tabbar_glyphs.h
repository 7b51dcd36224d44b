// The icon font "Tabbar": one single-colour SVG per code point, under "assets/tabbar/".
#pragma once

#include <QString>

namespace tabbar_glyph {
inline constexpr char16_t kMinimize = 0xE609;
inline constexpr char16_t kMaximize = 0xE606;
inline constexpr char16_t kRestore = 0xE607;
inline constexpr char16_t kClose = 0xE668;
inline constexpr char16_t kSettings = 0xE628;
inline constexpr char16_t kAdd = 0xE664;
} // namespace tabbar_glyph

// "assets/tabbar/e609.svg" for U+E609.
inline QString tabbarGlyphAsset(char16_t codePoint)
{
    return QStringLiteral("assets/tabbar/%1.svg").arg(static_cast<uint>(codePoint), 4, 16, QLatin1Char('0'));
}

/*
 * Derives stable colours from texts, either straight from a hash or by choosing from a fixed
 * palette. The same text gives the same colour on each call, because nothing but the arguments and
 * constants enters the result.
 */
#include "common/text_colors.h"

#include "common/material_colors.h"

#include <array>
#include <cstdint>
#include <utility>

namespace {

// Clears bit 15, the top bit of green, so green stays at 127 or below.
constexpr uint64_t kHashMask = 0xFF7FFF;

constexpr std::array<std::pair<const char*, QRgb>, 12> kPalette{{
    {"red", material::kRed},
    {"green", material::kGreen},
    {"blue", material::kBlue},
    {"orange", material::kOrange},
    {"purple", material::kPurple},
    {"grey", material::kGrey},
    {"cyan", material::kCyan},
    {"lime", material::kLime},
    {"teal", material::kTeal},
    {"pink", material::kPink200},
    {"indigo", material::kIndigo},
    {"brown", material::kBrown},
}};

} // namespace

QColor str2color(const QString& text, int alpha)
{
    uint64_t hash = 0;
    // For "ab" this gives 97 * 31 + 98 = 3105, or 0x0C21, hence the colour #000C21.
    for (const QChar unit : text)
        hash = hash * 31 + unit.unicode(); // wraps at 64 bits
    const QRgb rgb = static_cast<QRgb>(hash & kHashMask);
    return QColor::fromRgba((static_cast<QRgb>(alpha & 0xFF) << 24) | rgb);
}

QColor str2color2(const QString& text, const QList<QRgb>& avoid)
{
    const QString lower = text.toLower();
    for (const auto& [name, value] : kPalette) {
        if (lower == QLatin1String(name))
            return QColor::fromRgba(value | 0xFF000000);
    }
    // Yellow is reached by name only; it is not in the palette the sum picks from.
    if (lower == QLatin1String("yellow"))
        return QColor::fromRgba(material::kYellow);

    // Sums the text as given, not the lowercase copy, so case changes the pick. "ab" sums to 195,
    // and 195 % 12 = 3 picks orange.
    uint64_t sum = 0;
    for (const QChar unit : text)
        sum += unit.unicode();
    const QRgb picked = kPalette[sum % kPalette.size()].second | 0xFF000000;
    if (!avoid.contains(picked))
        return QColor::fromRgba(picked);
    for (const auto& entry : kPalette) {
        if (!avoid.contains(entry.second))
            return QColor::fromRgba(entry.second);
    }
    return QColor::fromRgba(picked);
}

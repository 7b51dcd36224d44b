// The Material Design palette values the themes and colour helpers name.
#pragma once

#include <QColor>
#include <QRgb>

namespace material {

// Values are 0xAARRGGBB, so an opaque colour must start with FF; leaving it out would make the
// colour fully transparent once it passes through color().
inline constexpr QRgb kBlue = 0xFF2196F3;
inline constexpr QRgb kRed = 0xFFF44336;
inline constexpr QRgb kGreen = 0xFF4CAF50;
inline constexpr QRgb kGreenAccent = 0xFF69F0AE;
inline constexpr QRgb kOrange = 0xFFFF9800;
inline constexpr QRgb kPurple = 0xFF9C27B0;
inline constexpr QRgb kGrey = 0xFF9E9E9E;
inline constexpr QRgb kCyan = 0xFF00BCD4;
inline constexpr QRgb kLime = 0xFFCDDC39;
inline constexpr QRgb kTeal = 0xFF009688;
inline constexpr QRgb kPink200 = 0xFFF48FB1;
inline constexpr QRgb kIndigo = 0xFF3F51B5;
inline constexpr QRgb kBrown = 0xFF795548;
inline constexpr QRgb kYellow = 0xFFFFEB3B;

inline constexpr QRgb kGrey100 = 0xFFF5F5F5;
inline constexpr QRgb kGrey300 = 0xFFE0E0E0;
inline constexpr QRgb kGrey500 = 0xFF9E9E9E;
inline constexpr QRgb kGrey700 = 0xFF616161;
inline constexpr QRgb kGrey800 = 0xFF424242;
inline constexpr QRgb kGrey900 = 0xFF212121;

inline constexpr QRgb kBlack = 0xFF000000;
// The number in these names is the opacity in percent, held in the alpha byte: 0xDD is 221, and
// 221 / 255 is about 0.87.
inline constexpr QRgb kBlack87 = 0xDD000000;
inline constexpr QRgb kBlack38 = 0x61000000;
inline constexpr QRgb kBlack26 = 0x42000000;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kWhite70 = 0xB3FFFFFF;
inline constexpr QRgb kWhite54 = 0x8AFFFFFF;
inline constexpr QRgb kWhite38 = 0x62FFFFFF;
inline constexpr QRgb kWhite24 = 0x3DFFFFFF;
inline constexpr QRgb kWhite12 = 0x1FFFFFFF;
inline constexpr QRgb kWhite10 = 0x1AFFFFFF;

// Goes through fromRgba because the QColor constructor taking a QRgb ignores alpha, which would
// turn kBlack38 into solid black.
inline QColor color(QRgb argb)
{
    return QColor::fromRgba(argb);
}

} // namespace material

// The inputs of one view-style computation and the scale that follows from them.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

struct ViewStyle {
    QString style; // "original", "adaptive", "custom", or empty before the first update
    double width = 1080.0;
    double height = 720.0;
    int displayWidth = 1080;
    int displayHeight = 720;

    static ViewStyle defaultViewStyle() { return ViewStyle{}; }
    // Hundredths of a pixel: two sizes that agree to 1/100 pixel compare equal.
    static int64_t _double2Int(double value); // NOLINT: the name the callers use

    // "adaptive" fits the displays into the view (1 while any size is 0); every other style is 1.
    double scale() const;
    std::size_t hash() const;
    bool operator==(const ViewStyle& other) const;
};

inline std::size_t qHash(const ViewStyle& style, std::size_t seed = 0)
{
    return style.hash() ^ seed;
}

/*
 * Narrows doubles and JSON numbers to int, giving none rather than a wrapped or undefined result.
 * intOfJson compares in the number's own stored type and hands reals to intOfReal.
 */
#include "common/checked_int.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

} // namespace

std::optional<int> intOfReal(double value)
{
    // Both bounds are exact doubles; every value strictly between them truncates into int.
    if (!std::isfinite(value) || value <= double(kMin) - 1 || value >= double(kMax) + 1)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> intOfJson(const nlohmann::ordered_json& value)
{
    // Must come before the signed test: is_number_integer is also true for unsigned values, and
    // reading 2^63 or more as int64_t would turn it negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        return number <= uint64_t(kMax) ? std::optional<int>(int(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        return number >= kMin && number <= kMax ? std::optional<int>(int(number)) : std::nullopt;
    }
    if (value.is_number_float())
        return intOfReal(value.get<double>());
    return std::nullopt;
}

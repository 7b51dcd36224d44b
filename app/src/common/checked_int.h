// Whole numbers from outside read as int with a range check: nothing int cannot hold is converted.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

// A finite real within int's range, truncated toward zero as a conversion does; none otherwise.
std::optional<int> intOfReal(double value);
// A JSON integer within int's range, or a real as intOfReal reads it; none for anything else.
std::optional<int> intOfJson(const nlohmann::ordered_json& value);

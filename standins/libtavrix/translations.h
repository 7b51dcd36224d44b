// English texts of the application's translation keys; a key without a text is its own text.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace standin {

// `extra` (an object of key to text, from the configuration) wins over the built-in texts.
std::string translate(const std::string& key, const nlohmann::ordered_json& extra);

} // namespace standin

// Whole-file reads and writes by native path, for arranging and inspecting test data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::test {

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

} // namespace vesk::test

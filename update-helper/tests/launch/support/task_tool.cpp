#include "support/task_tool.h"

#include "support/file_bytes.h"

#include <filesystem>

#include <nlohmann/json.hpp>

namespace vesk::test {

void install_task_tool(const TempWindowsRoot& root) {
    root.make_directories("C:\\Windows\\System32");
    const std::string target = root.native("C:\\Windows\\System32\\schtasks.exe");
    std::filesystem::copy_file(VESKARA_TEST_SCHTASKS_IMAGE, target);
    std::filesystem::permissions(target, std::filesystem::perms(0755));
}

std::optional<std::string> stored_task_definition(const TempWindowsRoot& root, std::string_view name) {
    // The first character, the backslash, is cut off: "\A" becomes "A.json". An empty name would
    // throw.
    const std::string file = root.native("C:\\Windows\\Tasks") + "/" + std::string(name.substr(1)) + ".json";
    if (!std::filesystem::exists(file))
        return std::nullopt;
    return nlohmann::json::parse(read_file(file)).at("definition").get<std::string>();
}

} // namespace vesk::test

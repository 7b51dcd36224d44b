// The task tool stand-in installed as "C:\Windows\System32\schtasks.exe" of a test's Windows root,
// and a look into its store.
#pragma once

#include "support/temp_windows_root.h"

#include <optional>
#include <string>
#include <string_view>

namespace vesk::test {

void install_task_tool(const TempWindowsRoot& root);

// The definition the tool stores for the task, as a query prints it; nothing when none is stored.
std::optional<std::string> stored_task_definition(const TempWindowsRoot& root, std::string_view name);

} // namespace vesk::test

// Closes the current connection the way the window's kind requires: the whole terminal window
// through its hook, otherwise the tab with the given key or the selected tab.
#pragma once

#include <QString>

#include <optional>

class DialogServices;

void closeConnection(DialogServices& services, const std::optional<QString>& id = std::nullopt);

// Option keys the window frame reads, each beside its default.
#pragma once

namespace WindowOptionKey {

// Local: new remote-desktop sessions open as tabs unless "N".
inline constexpr auto kEnableOpenNewConnectionsInTabs = "enable-open-new-connections-in-tabs";
// Built-in: "Y" keeps the main window on top; unset is off.
inline constexpr auto kMainWindowAlwaysOnTop = "main-window-always-on-top";
// Connection-manager configuration: "true" starts the window hidden.
inline constexpr auto kHideCm = "hide_cm";
inline constexpr auto kBackgroundTerminal = "pellora_background_terminal";

} // namespace WindowOptionKey

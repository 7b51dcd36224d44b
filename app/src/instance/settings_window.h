// The settings' part of a window instance: its draft, the settings page and the confirm step of the
// Settings tab's and the main window's close.
#pragma once

class SettingsOptions;
class WindowContext;
struct WindowPages;

// The window's draft over its core, made on first use and kept for the window's life; null in a
// window without a loaded core. `window` is a window instance's context.
SettingsOptions* settingsOptions(WindowContext& window);

// Fills `settingsPage` and `settingsConfirmClose`.
void installSettings(WindowPages& pages);

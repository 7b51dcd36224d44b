// The tab framework's part of every window instance: its theme, tab services and platform services,
// and the window seams they fill.
#pragma once

#include "models/desktop_tab_type.h"

class DesktopTabController;
struct DesktopTabServices;
class MyTheme;
class CustomCursors;
class TxPlatformChannel;
class WakelockManager;
class WindowContext;
class WindowInstance;
struct WindowPages;

// Fills the seams of `pages` that the tab framework answers: the main window's tab page, the theme
// steps, the peer tab labels, closeConnection's tab controller and the host channel. Other areas'
// pages stay as given.
void installTabFramework(WindowPages& pages);

// The window's close handling (close button, taskbar, system): its tab bar's close sequence, or the
// same sequence for a window without bar.
void requestWindowClose(WindowInstance& window);

// The window's objects, made on first use and kept in its object registry (where the layers below
// find them by type once made; the window's start-up makes the theme and the tab services).
// `window` is a window instance's context.
MyTheme& myTheme(WindowContext& window);
DesktopTabServices& tabServices(WindowContext& window);
WakelockManager& wakelockManager(WindowContext& window);
TxPlatformChannel& platformChannel(WindowContext& window);
CustomCursors& customCursors(WindowContext& window);

// The tab type of the window's controller (install page: main).
DesktopTabType tabTypeOf(const WindowInstance& window);

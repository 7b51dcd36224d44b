// The terminal window's part of every window instance.
#pragma once

struct WindowPages;

// Fills the terminal screen seam: DesktopTerminalScreen over the window's terminal services.
void installTerminalWindow(WindowPages& pages);

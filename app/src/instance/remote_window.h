// The remote-desktop window's part of every window instance.
#pragma once

struct WindowPages;

// Fills the remote screen seam: DesktopRemoteScreen over the window's remote services.
void installRemoteWindow(WindowPages& pages);

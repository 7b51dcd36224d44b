// Moving and maximising a frameless window from its tab bar.
#pragma once

class NativeWindowManager;

// Starts moving the window with the pointer (the system's move).
void startDragging(NativeWindowManager& window);
// Maximises or restores; true when the window is now maximised.
bool toggleMaximize(NativeWindowManager& window);

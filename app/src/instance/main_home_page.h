// Makes the main window's home page over the window's core, clock and server model.
#pragma once

class GlobalPeerLists;
class QWidget;
class WindowContext;

// For WindowPages::homePage. The window's ServerModel and the home page's core calls are kept
// for the window's life (until the global bundle holds them); null where the window has no
// loaded core.
QWidget* makeMainHomePage(WindowContext& window);

// The window's core-fed peer lists, made with the page's models; null without a loaded core.
GlobalPeerLists* mainPeerLists(WindowContext& window);

// The left Shift key of the main window, for the peer tab model of its global bundle.
void setMainShiftDown(WindowContext& window, bool down);

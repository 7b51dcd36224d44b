// The connection-manager window's part of the window instance: its root page, the server model's
// window control and flags, and the main window's startService.
#pragma once

struct CmPageServices;
class WindowInstance;
struct WindowPages;

// Fills serverPage, setCmServiceFlags and startService.
void installServerPage(WindowPages& pages);

// The connection-manager pages' services of the window, made with its first page; null before.
CmPageServices* cmPageServices(WindowInstance& window);

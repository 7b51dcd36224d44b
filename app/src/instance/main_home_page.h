// Makes the main window's home page over the window's core, clock and global bundle.
#pragma once

#include <qcoro/qcorotask.h>

class GlobalPeerLists;
class QWidget;
class WindowContext;

// For WindowPages::homePage. The page uses the global FFI's ServerModel and core calls; null where
// the window has no loaded core.
QWidget* makeMainHomePage(WindowContext& window);

// The address-book and device-group caches of the window's global FFI, loaded together.
QCoro::Task<> loadMainAddressBookCaches(WindowContext& window);

// The login dialog of the window's global FFI around the maker's portal page; not awaited.
void openMainLoginDialog(WindowContext& window);

// The accessible-devices panel over the window's global FFI, for the peer tabs that place it
// (with my_group_tab's duties); null without a loaded core.
QWidget* makeMyGroupPanel(WindowContext& window);

// UserModel.refreshCurrentUser of the window's global FFI, started, not awaited.
void refreshMainUser(WindowContext& window);

// The window's core-fed peer lists, owned by its global FFI; null without a loaded core.
GlobalPeerLists* mainPeerLists(WindowContext& window);

// The left Shift key of the main window, for the peer tab model of its global bundle.
void setMainShiftDown(WindowContext& window, bool down);

// Ready entries of session menus.
#pragma once

#include "widgets/menu_entry_button.h"

#include <QUuid>

class DialogServices;

// Stateless: each call makes a new, independent entry bound to the given session id.
class RemoteMenuEntry {
public:
    // `onPressed` may be empty; otherwise it runs once sending has started.
    static std::shared_ptr<MenuEntryButton> insertCtrlAltDel(DialogServices& services, QUuid sessionId,
                                                             std::function<void()> onPressed);
    static std::shared_ptr<MenuEntryButton> insertLock(DialogServices& services, QUuid sessionId,
                                                       std::function<void()> onPressed);
};

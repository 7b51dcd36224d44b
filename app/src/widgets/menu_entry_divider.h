// A divider line between entries.
#pragma once

#include "widgets/menu_entry_base.h"

// Yields a single PopupMenuDivider with the height taken from the menu's configuration.
class MenuEntryDivider : public MenuEntryBase {
public:
    QList<PopupMenuEntry> build(QWidget*, const MenuConfig& config) override
    {
        return {PopupMenuDivider{config.dividerHeight}};
    }
};

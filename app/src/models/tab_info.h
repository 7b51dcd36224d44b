// One tab of a window: fixed when made.
#pragma once

#include "models/tab_page.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

struct TabInfo {
    QString key;
    QString label;
    std::optional<QIcon> selectedIcon;
    std::optional<QIcon> unselectedIcon; // an icon shows only when both are present
    bool closable = true;
    std::function<void()> onClose; // none: the bar removes the tab itself
    std::function<void()> onTap;   // after a click has selected the tab
    TabPage page;
};

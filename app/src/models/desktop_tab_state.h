// The observable state of one tab controller.
#pragma once

#include "models/tab_info.h"
#include "models/tab_strip_scroll.h"

#include <vector>

struct DesktopTabState {
    std::vector<TabInfo> tabs;
    int selected = 0; // may point past the end after a removal or a clear
    TabStripScroll scrollController;
    TabPageControl pageController;
};

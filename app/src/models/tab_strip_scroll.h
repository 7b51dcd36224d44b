// What the tab strip's scroll controller knows: the number of tabs, and a way to bring one into view.
#pragma once

#include <functional>

// Owned by the tab state; the strip attaches itself while it exists. UI thread only.
class TabStripScroll {
public:
    int itemCount = 0;

    bool attached() const { return bool(m_bringIntoView); }
    void attach(std::function<void(int index)> bringIntoView) { m_bringIntoView = std::move(bringIntoView); }
    void detach() { m_bringIntoView = {}; }
    // With a 300 ms ease animation.
    void bringIntoView(int index) const
    {
        if (m_bringIntoView)
            m_bringIntoView(index);
    }

private:
    std::function<void(int)> m_bringIntoView;
};

// The page area's controller: which page shows; the page view attaches itself while it exists.
class TabPageControl {
public:
    int page = 0;

    bool attached() const { return bool(m_jump); }
    void attach(std::function<void(int page)> jump) { m_jump = std::move(jump); }
    void detach() { m_jump = {}; }
    void jumpToPage(int index)
    {
        page = index;
        if (m_jump)
            m_jump(index);
    }

private:
    std::function<void(int)> m_jump;
};

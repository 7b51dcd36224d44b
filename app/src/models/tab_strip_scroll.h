// What the tab strip's scroll controller knows: the number of tabs, and a way to bring one into view.
#pragma once

#include <functional>

// Owned by the tab state; the strip attaches itself while it exists. UI thread only.
class TabStripScroll {
public:
    int itemCount = 0;

    bool attached() const { return bool(m_bringIntoView); }
    // The last view to attach wins; detaching with an older token changes nothing.
    int attach(std::function<void(int index)> bringIntoView)
    {
        m_bringIntoView = std::move(bringIntoView);
        return ++m_token;
    }
    void detach(int token)
    {
        if (token == m_token)
            m_bringIntoView = {};
    }
    // With a 300 ms ease animation.
    void bringIntoView(int index) const
    {
        if (m_bringIntoView)
            m_bringIntoView(index);
    }

private:
    std::function<void(int)> m_bringIntoView;
    int m_token = 0;
};

// The page area's controller: which page shows; the page view attaches itself while it exists.
class TabPageControl {
public:
    int page = 0;

    bool attached() const { return bool(m_jump); }
    // The last view to attach wins; detaching with an older token changes nothing.
    int attach(std::function<void(int page)> jump)
    {
        m_jump = std::move(jump);
        return ++m_token;
    }
    void detach(int token)
    {
        if (token == m_token)
            m_jump = {};
    }
    void jumpToPage(int index)
    {
        page = index;
        if (m_jump)
            m_jump(index);
    }

private:
    std::function<void(int)> m_jump;
    int m_token = 0;
};

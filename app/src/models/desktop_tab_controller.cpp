/*
 * Keeps one window's tabs and selection, and passes each change on to the page view, the tab strip
 * and the callbacks. A change edits m_state first and then emits stateChanged(). Adding and
 * removing both end in jumpTo(), which records the selection at once but moves the page and the
 * strip later, on the clock. Tabs are found by key, and -1 stands for an unknown key throughout.
 */
#include "models/desktop_tab_controller.h"

#include "common/object_registry.h"
#include "utils/deferred_runner.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

DesktopTabController::DesktopTabController(DesktopTabType tabType, DeferredRunner& clock, BuildFlags flags,
                                           QObject* parent)
    : QObject(parent), m_tabType(tabType), m_clock(clock), m_flags(std::move(flags))
{
}

int DesktopTabController::indexOf(const QString& key) const
{
    const auto& tabs = m_state.tabs;
    const auto it =
        std::find_if(tabs.begin(), tabs.end(), [&](const TabInfo& tab) { return tab.key == key; });
    return it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
}

void DesktopTabController::add(TabInfo tab)
{
    int index = indexOf(tab.key);
    // A known key is only selected again: the tab passed in is dropped and the existing page
    // stays.
    if (index < 0) {
        m_state.tabs.push_back(std::move(tab));
        m_state.scrollController.itemCount = length();
        emit stateChanged();
        index = length() - 1;
    }
    // The tab is already in the list here, so an error from a listener leaves it added.
    try {
        jumpTo(index, false);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to jumpTo: " << e.what();
    }
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected)
{
    if (index < 0)
        return false;
    m_state.selected = index;
    emit stateChanged();
    // The controller may be destroyed during the delay, so the task holds a guarded pointer.
    const QPointer<DesktopTabController> self(this);
    m_clock.schedule(kPageJumpDelay, [self, index] {
        if (!self)
            return;
        DesktopTabState& state = self->m_state;
        if (state.pageController.attached())
            state.pageController.jumpToPage(index);
        // Tabs may have gone during the delay, so the count is read afresh before the index is
        // trusted by the strip.
        state.scrollController.itemCount = self->length();
        if (state.scrollController.attached() && index < state.scrollController.itemCount)
            state.scrollController.bringIntoView(index);
    });
    const bool tell = callOnSelected || (m_flags.isIncomingOnly && m_flags.isIncomingOnly()) ||
                      (m_flags.isOutgoingOnly && m_flags.isOutgoingOnly());
    // A selection past the end has no tab, and so no key to report.
    if (tell && index < length() && onSelected)
        onSelected(m_state.tabs[static_cast<std::size_t>(index)].key);
    return true;
}

bool DesktopTabController::jumpToByKey(const QString& key)
{
    // An unknown key becomes -1, which jumpTo() refuses with false.
    return jumpTo(indexOf(key), true);
}

bool DesktopTabController::jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera)
{
    for (int i = 0; i < length(); ++i) {
        const TabInfo& tab = m_state.tabs[static_cast<std::size_t>(i)];
        if (tab.key != key)
            continue;
        const auto* page = dynamic_cast<const DisplayTabPage*>(tab.page.widget());
        if (page && page->isCameraPage() == isCamera && page->currentDisplay() == display)
            return jumpTo(i, true);
    }
    return false;
}

void DesktopTabController::remove(int index)
{
    if (index < 0 || index >= length())
        return;
    const QString key = m_state.tabs[static_cast<std::size_t>(index)].key;
    const int selected = m_state.selected;
    int next = 0;
    // Tabs behind the removed one move down by one. With tab 2 selected, removing tab 1 gives 1,
    // which is the same tab as before.
    if (index == length() - 1 || index < selected)
        next = std::max(0, selected - 1);
    // Kept until the callbacks ran: its page may be the caller.
    const TabInfo removed = m_state.tabs[static_cast<std::size_t>(index)];
    m_state.tabs.erase(m_state.tabs.begin() + index);
    m_state.scrollController.itemCount = length();
    emit stateChanged();
    jumpTo(next, true);
    // The index is the one from before the removal, and the key was copied because the tab has
    // left the list.
    if (onRemoved)
        onRemoved(index, key);
}

void DesktopTabController::closeBy(const std::optional<QString>& key)
{
    if (!key) {
        if (m_state.selected < length())
            remove(m_state.selected);
        return;
    }
    remove(indexOf(*key));
}

void DesktopTabController::clear()
{
    m_state.tabs.clear();
    emit stateChanged();
}

QWidget* DesktopTabController::pageOf(const QString& key) const
{
    const int index = indexOf(key);
    return index < 0 ? nullptr : m_state.tabs[static_cast<std::size_t>(index)].page.widget();
}

bool isInHomePage(const ObjectRegistry& objects)
{
    const auto* controller = objects.tryFind<DesktopTabController>();
    return controller && controller->state().selected == 0;
}

// A window's list of tabs and which one is selected.
#pragma once

#include "models/desktop_tab_state.h"
#include "models/desktop_tab_type.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class DeferredRunner;
class ObjectRegistry;

// One per window, made by the window's tab page and registered in the window's object registry under
// its type; UI thread only. Every change of the state emits stateChanged() (the tab bar rebuilds).
// Selecting schedules the page jump 100 ms later on `clock`, with the index of the call.
class DesktopTabController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPageJumpDelay{100};

    struct BuildFlags {
        std::function<bool()> isIncomingOnly;
        std::function<bool()> isOutgoingOnly;
    };

    DesktopTabController(DesktopTabType tabType, DeferredRunner& clock, BuildFlags flags = {},
                         QObject* parent = nullptr);

    const DesktopTabState& state() const { return m_state; }
    TabStripScroll& scrollController() { return m_state.scrollController; }
    TabPageControl& pageController() { return m_state.pageController; }
    DesktopTabType tabType() const { return m_tabType; }

    std::function<void(int index, const QString& key)> onRemoved;
    std::function<void(const QString& key)> onSelected;
    std::function<void()> onCloseWindowFromConnection;

    // Adds the tab, or selects the tab that has its key. Never throws.
    void add(TabInfo tab);
    // False only for a negative index; an index past the end is kept as the selection.
    bool jumpTo(int index, bool callOnSelected = true);
    bool jumpToByKey(const QString& key);
    bool jumpToByKeyAndDisplay(const QString& key, int display, bool isCamera = false);
    // The tab with `key`, or the selected one without a key; out of range does nothing.
    void closeBy(const std::optional<QString>& key = std::nullopt);
    void remove(int index);
    // Empties the tabs without telling the callbacks; the selection stays as it was.
    void clear();
    int length() const { return static_cast<int>(m_state.tabs.size()); }
    int indexOf(const QString& key) const;
    QWidget* pageOf(const QString& key) const;

signals:
    void stateChanged();

private:
    DesktopTabType m_tabType;
    DeferredRunner& m_clock; // not owned; outlives the controller
    BuildFlags m_flags;
    DesktopTabState m_state;
};

// The main window's first tab is selected (its controller found in `objects`); false without one.
bool isInHomePage(const ObjectRegistry& objects);

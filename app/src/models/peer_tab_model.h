// The window's peer-tab state: which tabs exist, are shown and in what order, the current tab, and
// the multi-selection of peers.
#pragma once

#include "models/peer.h"
#include "models/peer_tab_index.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <vector>

class PeerCoreCalls;

// Owned by the window's global bundle for the window's life; UI thread only. `changed` is the
// model's notification. Without core calls every option reads as unset and nothing is written.
class PeerTabModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;
    static constexpr const char* kIndexOption = "peer-tab-index";
    static constexpr const char* kOrderOption = "peer-tab-order";
    static constexpr const char* kVisibleOption = "peer-tab-visible";

    explicit PeerTabModel(PeerCoreCalls* core = nullptr, QObject* parent = nullptr);

    int currentTab() const { return m_currentTab; }
    const std::array<bool, kTabCount>& isEnabled() const { return m_isEnabled; }
    const std::array<bool, kTabCount>& isVisible() const { return m_isVisible; }
    const std::array<int, kTabCount>& orders() const { return m_orders; }
    const std::vector<Peer>& selectedPeers() const { return m_selectedPeers; }
    bool multiSelectionMode() const { return m_multiSelectionMode; }
    const std::vector<Peer>& currentTabCachedPeers() const { return m_currentTabCachedPeers; }
    bool isShiftDown() const { return m_isShiftDown; }
    const QString& lastId() const { return m_lastId; }

    std::array<bool, kTabCount> isVisibleEnabled() const;
    QList<int> visibleEnabledOrderedIndexs() const;

    // Positions in visibleEnabledOrderedIndexs; the new one counted before the dragged tab is removed.
    void reorder(int oldIndex, int newIndex);
    void setTabVisible(int index, bool visible);
    // Notifies only on a change; writes no option.
    void setCurrentTab(int index);
    QString tabTooltip(int index) const;

    void select(const Peer& peer);
    bool isPeerSelected(const QString& id) const;
    void setMultiSelectionMode(bool on);
    void selectAll();
    // Takes effect on a later turn of the event loop.
    void setCurrentTabCachedPeers(std::vector<Peer> peers);
    void setShiftDown(bool down);

signals:
    void changed();

private:
    void loadVisible();
    void loadOrder();
    void loadCurrentTab();
    void trySetCurrentTabToFirstVisibleEnabled();
    void writeOption(const char* key, const QString& value);

    PeerCoreCalls* m_core; // not owned; may be null
    int m_currentTab = 0;
    std::array<bool, kTabCount> m_isEnabled{true, true, true, true, true};
    std::array<bool, kTabCount> m_isVisible{true, true, true, true, true};
    std::array<int, kTabCount> m_orders{0, 1, 2, 3, 4};
    std::vector<Peer> m_selectedPeers;
    bool m_multiSelectionMode = false;
    std::vector<Peer> m_currentTabCachedPeers;
    bool m_isShiftDown = false;
    QString m_lastId;
};
